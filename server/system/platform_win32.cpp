#include "server/system/platform.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "server/system/file_path_win32.h"
#include "server/system/kernel_handle_win32.h"
#include "server/system/last_error_win32.h"
#include "server/system/utf8_path.h"
#include "server/system/wide_text.h"
#include "server/text/temp_name.h"

namespace kitbay::platform {
namespace {

// A write that failed leaves nothing behind: the temporary file is closed and
// removed, and the error that stopped the write is the one reported.
[[noreturn]] void abandon_temp_file(KernelHandle& file, const std::filesystem::path& temp, const std::string& what,
                                    const std::filesystem::path& reported) {
    const DWORD error = ::GetLastError();
    file.close();
    ::DeleteFileW(win32_file_path(temp).c_str());
    throw_file_error(error, what, reported);
}

// Antivirus, the search indexer or a reader may hold the target open for a
// moment without FILE_SHARE_DELETE; the rename fails while they do, so it is
// tried again for about half a second before the write counts as failed.
bool replace_file_retrying(const std::filesystem::path& from, const std::filesystem::path& to) {
    constexpr int tries = 10;
    constexpr DWORD pause_ms = 50;
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(win32_file_path(from).c_str(), win32_file_path(to).c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        DWORD error = ::GetLastError();
        if (attempt == tries || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) {
            ::SetLastError(error);
            return false;
        }
        ::Sleep(pause_ms);
    }
}

std::mutex console_mutex;
std::function<void()> console_stop;
boost::asio::io_context* console_ioc = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT: {
            std::lock_guard<std::mutex> lock(console_mutex);
            if (console_ioc) boost::asio::post(*console_ioc, console_stop);
            break;
        }
        default:
            return FALSE;
    }
    // Returning from a close event ends the process at once; give the main
    // thread time to finish its current request and print its farewell.
    if (event == CTRL_CLOSE_EVENT) ::Sleep(5000);
    return TRUE;
}

}  // namespace

std::string executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return path_to_utf8(std::filesystem::path(buffer));
}

std::string executable_dir() {
    const std::string exe = executable_path();
    if (exe.empty()) return path_to_utf8(std::filesystem::current_path());
    return path_to_utf8(path_from_utf8(exe).parent_path());
}

void prepare_process() {
    // A drive without a medium (WeChat's candidate paths on D:, a catalogued
    // installer on a removed stick, the drive lists) makes a file-system call
    // fail at once instead of putting up the system's "insert a disk" box,
    // which would hold the calling thread until someone at the server clicks
    // it away. Process-wide: the service thread and the workers alike.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

void prepare_console() {
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
}

void ignore_broken_pipe_signal() {}

void lower_thread_priority() { ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

void print(std::string_view text) {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(out, &mode)) {
        std::wstring wide = wide_from_utf8(text);
        DWORD n = 0;
        ::WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &n, nullptr);
    } else {
        // Redirected to a file or pipe: the UTF-8 bytes as they are.
        DWORD n = 0;
        ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    }
}

std::shared_ptr<void> watch_console_stop(boost::asio::io_context& ioc,
                                         std::function<void()> request_stop) {
    {
        std::lock_guard<std::mutex> lock(console_mutex);
        console_ioc = &ioc;
        console_stop = std::move(request_stop);
    }
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
    return std::shared_ptr<void>(nullptr, [](void*) {
        ::SetConsoleCtrlHandler(on_console_event, FALSE);
        std::lock_guard<std::mutex> lock(console_mutex);
        console_ioc = nullptr;
    });
}

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    write_file_atomically(target, std::vector<std::string_view>{bytes});
}

void write_file_atomically(const std::filesystem::path& target, const std::vector<std::string_view>& pieces) {
    // A read-only file stays as it is; the rename below would not check that everywhere.
    DWORD attributes = ::GetFileAttributesW(win32_file_path(target).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        throw_file_error(ERROR_ACCESS_DENIED, "file is read-only", target);
    const std::filesystem::path temp =
        target.parent_path() / path_from_utf8(new_temp_name(::GetCurrentProcessId()));
    KernelHandle file(::CreateFileW(win32_file_path(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_open()) throw_last_error("cannot create file", temp);
    for (std::string_view bytes : pieces) {
        std::size_t written = 0;
        while (written < bytes.size()) {
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
            DWORD n = 0;
            if (!::WriteFile(file.get(), bytes.data() + written, chunk, &n, nullptr))
                abandon_temp_file(file, temp, "cannot write file", temp);
            written += n;
        }
    }
    // Closed before the rename, which a handle still open would refuse.
    if (!::FlushFileBuffers(file.get()) || !file.close()) abandon_temp_file(file, temp, "cannot flush file", temp);
    if (!replace_file_retrying(temp, target)) abandon_temp_file(file, temp, "cannot replace file", target);
}

void end_process(int status) {
    // ExitProcess first detaches every DLL and unwinds the C runtime while the
    // browser opener may still be inside the shell; under Wine that sometimes
    // ends in a kill instead of the status. Nothing needs that clean-up here.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    std::abort();
}

void keep_system_awake(bool awake) {
    // ES_CONTINUOUS makes the request last until this thread clears it; the
    // display may still turn off, only sleep is held back.
    ::SetThreadExecutionState(awake ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
}

void open_in_browser(const std::string& url) {
    // The shell may hand the URL to COM-based handlers, which need COM set up
    // on the calling thread (a single-threaded apartment, as the shell expects).
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ::ShellExecuteW(nullptr, L"open", wide_from_utf8(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (SUCCEEDED(com)) ::CoUninitialize();
}

void append_line(const std::filesystem::path& file, std::string_view line) {
    // Readers may hold the file open meanwhile; FILE_APPEND_DATA alone makes every write land at the end.
    KernelHandle handle(::CreateFileW(win32_file_path(file).c_str(), FILE_APPEND_DATA | GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.is_open()) throw_last_error("cannot open file", file);
    std::string bytes;
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(handle.get(), &size) && size.QuadPart > 0) {
        OVERLAPPED at{};
        const std::uint64_t last_byte = static_cast<std::uint64_t>(size.QuadPart) - 1;
        at.Offset = static_cast<DWORD>(last_byte & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(last_byte >> 32);
        char last = '\n';
        DWORD read = 0;
        if (::ReadFile(handle.get(), &last, 1, &read, &at) && read == 1 && last != '\n') bytes += '\n';
    }
    bytes.append(line);
    bytes += '\n';
    std::size_t written = 0;
    while (written < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD n = 0;
        if (!::WriteFile(handle.get(), bytes.data() + written, chunk, &n, nullptr)) throw_last_error("cannot write file", file);
        written += n;
    }
    if (!handle.close()) throw_last_error("cannot write file", file);
}

std::uint64_t current_process_id() { return ::GetCurrentProcessId(); }

bool process_alive(std::uint64_t pid) {
    if (pid == 0 || pid > MAXDWORD) return false;
    KernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (!process.is_open()) return false;
    DWORD code = 0;
    return ::GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE;
}

void configure_listener(boost::asio::ip::tcp::acceptor& acceptor) {
    // SO_REUSEADDR would let a second server steal the port on Windows; ask
    // for the port exclusively instead.
    BOOL on = TRUE;
    ::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&on), sizeof on);
}

std::string system_error_text(int code) {
    wchar_t* buffer = nullptr;
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, static_cast<DWORD>(code), 0,
                               reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0 || !buffer) return "Windows error " + std::to_string(code);
    std::wstring text(buffer, n);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    return utf8_from_wide(text);
}

}  // namespace kitbay::platform
