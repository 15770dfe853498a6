#include <windows.h>

#include <algorithm>
#include <vector>

#include "server/system/helper_process.h"
#include "server/system/kernel_handle_win32.h"
#include "server/system/last_error_win32.h"
#include "server/system/wide_text.h"

namespace kitbay {

struct HelperProcess::Native {
    KernelHandle process;
    // The job holds the helper's memory limit and ends it when our handle to
    // the job closes, which the system does when this process ends.
    KernelHandle job;
    KernelHandle input;   // its standard input, our writing end
    KernelHandle output;  // its standard output, our reading end
};

namespace {

bool write_handle(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

bool read_handle(HANDLE handle, char* data, std::size_t size) {
    while (size > 0) {
        DWORD got = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
        if (!::ReadFile(handle, data, chunk, &got, nullptr) || got == 0) return false;
        data += got;
        size -= got;
    }
    return true;
}

// An anonymous pipe of which only the helper's end may be inherited.
struct Pipe {
    KernelHandle read;
    KernelHandle write;
};

Pipe make_pipe(bool child_reads) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &inheritable, 0)) throw_last_error("CreatePipe");
    Pipe pipe{KernelHandle(read), KernelHandle(write)};
    HANDLE ours = child_reads ? write : read;
    if (!::SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0)) throw_last_error("SetHandleInformation");
    return pipe;
}

// Each argument in quotes: the program's path may hold spaces, and our
// arguments hold neither quotes nor trailing backslashes.
std::wstring command_line(const std::string& program, const std::vector<std::string>& arguments) {
    std::wstring line = L"\"" + wide_from_utf8(program) + L"\"";
    for (const std::string& argument : arguments) line += L" \"" + wide_from_utf8(argument) + L"\"";
    return line;
}

KernelHandle limited_job(std::uint64_t memory_limit) {
    KernelHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) throw_last_error("CreateJobObject");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // A crash ends the helper at once, never with a report box that waits for a person.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                              JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(memory_limit);
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits)))
        throw_last_error("SetInformationJobObject");
    return job;
}

}  // namespace

std::unique_ptr<HelperProcess> HelperProcess::start(const std::string& program,
                                                    const std::vector<std::string>& arguments,
                                                    std::uint64_t memory_limit) {
    Pipe to_child = make_pipe(true);
    Pipe from_child = make_pipe(false);
    auto native = std::make_unique<Native>();
    native->job = limited_job(memory_limit);

    // Only the two pipe ends are inherited: not the listening socket, not the
    // files the server has open.
    HANDLE inherited[] = {to_child.read.get(), from_child.write.get()};
    SIZE_T list_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<char> list_memory(list_size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &list_size)) throw_last_error("InitializeProcThreadAttributeList");
    struct ListDeleter {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListDeleter() { ::DeleteProcThreadAttributeList(list); }
    } delete_list{list};
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited), nullptr,
                                     nullptr))
        throw_last_error("UpdateProcThreadAttribute");

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = to_child.read.get();
    startup.StartupInfo.hStdOutput = from_child.write.get();
    startup.StartupInfo.hStdError = INVALID_HANDLE_VALUE;
    startup.lpAttributeList = list;
    std::wstring line = command_line(program, arguments);
    PROCESS_INFORMATION created{};
    // Suspended until it is in the job, so that nothing of it runs unlimited.
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                          CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                          &startup.StartupInfo, &created))
        throw_last_error("CreateProcess");
    native->process = KernelHandle(created.hProcess);
    KernelHandle thread(created.hThread);
    if (!::AssignProcessToJobObject(native->job.get(), created.hProcess)) {
        const DWORD error = ::GetLastError();
        ::TerminateProcess(created.hProcess, 1);
        throw_system_error(error, "AssignProcessToJobObject");
    }
    ::ResumeThread(thread.get());
    // Our copies of its ends closed, its end of the pipe is the only one: its
    // end gives us the end of the pipe.
    native->input = std::move(to_child.write);
    native->output = std::move(from_child.read);
    return std::unique_ptr<HelperProcess>(new HelperProcess(std::move(native)));
}

HelperProcess::HelperProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}

HelperProcess::~HelperProcess() {
    terminate();
    ::WaitForSingleObject(native_->process.get(), INFINITE);
}

bool HelperProcess::write_all(std::string_view bytes) { return write_handle(native_->input.get(), bytes); }

bool HelperProcess::read_exact(char* data, std::size_t size) { return read_handle(native_->output.get(), data, size); }

// Its end closes its end of both pipes: a read or write waiting here returns.
void HelperProcess::terminate() { ::TerminateProcess(native_->process.get(), 1); }

namespace helper_side {

void prepare() {
    // A crash inside a library ends the helper quietly; the server restarts it.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

bool read_input(char* data, std::size_t size) { return read_handle(::GetStdHandle(STD_INPUT_HANDLE), data, size); }

bool write_output(std::string_view bytes) { return write_handle(::GetStdHandle(STD_OUTPUT_HANDLE), bytes); }

}  // namespace helper_side

}  // namespace kitbay
