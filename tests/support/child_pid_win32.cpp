/*
 * Supplies process ids of a known state by starting this executable suspended. Both public
 * functions pass the process handle to keeper_of; ended_child terminates the process first, so its
 * id belongs to a finished process yet stays reserved while the handle is open.
 */
#include "support/child_pid.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace kitbay::test {
namespace {

// This test program itself, created suspended: it never runs a line, yet it
// is a live process until it is terminated.
PROCESS_INFORMATION start_suspended_child() {
    std::wstring exe(MAX_PATH, L'\0');
    // The returned length leaves out the terminating null, so the buffer shrinks to the path
    // itself.
    exe.resize(::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size())));
    // CreateProcessW may write into this buffer, so it is a modifiable string. The quotes keep a
    // path with spaces together.
    std::wstring command_line = L"\"" + exe + L"\" --gtest_list_tests";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                          nullptr, &startup, &info))
        throw std::runtime_error("CreateProcessW failed: " + std::to_string(::GetLastError()));
    ::CloseHandle(info.hThread);
    return info;
}

// TerminateProcess only begins the ending; the wait makes sure that it is complete.
void end_child(HANDLE process) {
    ::TerminateProcess(process, 3);
    ::WaitForSingleObject(process, INFINITE);
}

std::shared_ptr<void> keeper_of(HANDLE process) {
    return std::shared_ptr<void>(process, [](void* handle) {
        // For ended_child this is the second call on the same process: terminating fails without
        // effect and the wait returns at once.
        end_child(handle);
        ::CloseHandle(handle);
    });
}

}  // namespace

ChildPid start_idle_child() {
    PROCESS_INFORMATION info = start_suspended_child();
    return {info.dwProcessId, keeper_of(info.hProcess)};
}

ChildPid ended_child() {
    PROCESS_INFORMATION info = start_suspended_child();
    end_child(info.hProcess);
    return {info.dwProcessId, keeper_of(info.hProcess)};
}

}  // namespace kitbay::test
