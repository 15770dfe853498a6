/*
 * Carries out the desktop calls with the Win32 API, turning UTF-8 into wide text on the way in and
 * back on the way out. System handles of different kinds travel as one Handle type and are cast
 * back at each call. File operations and process starts throw on failure, lookups answer with an
 * empty or zero value, and most window requests drop the result, so their effect has to be asked
 * for afterwards. What is opened here is closed by the caller with the matching call:
 * close_handle, close_key, close_clipboard or global_free.
 */
#include "desktop/system_desktop.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <ctime>
#include <exception>
#include <filesystem>

#include "desktop/desktop_thread.h"
#include "server/system/environment.h"
#include "server/system/last_error_win32.h"
#include "server/system/system_path.h"
#include "server/system/utf8_path.h"
#include "server/system/wide_text.h"

namespace kitbay {
namespace {

// Keeps the bits as they are: a null handle becomes 0, and INVALID_HANDLE_VALUE stays distinct
// from it.
template <class T>
Handle as_handle(T value) {
    return reinterpret_cast<Handle>(value);
}

// T must be the kind of handle the value was made from; the cast hides a mix-up from the compiler.
template <class T>
T from_handle(Handle handle) {
    return reinterpret_cast<T>(handle);
}

// The entry is taken by reference because the call that fills it is itself the first argument: it
// is read only in here, after that call has returned, whatever order the arguments are evaluated
// in.
std::optional<ProcessEntry> process_entry(BOOL delivered, const PROCESSENTRY32W& entry) {
    if (!delivered) return std::nullopt;
    return ProcessEntry{entry.th32ProcessID, utf8_from_wide(entry.szExeFile)};
}

// Has no data members: handles, clipboard and snapshots live in the system, and a handle stays
// open until its close call is made.
class Win32Desktop : public DesktopCalls {
public:
    PathStyle path_style() const override { return PathStyle::windows; }

    bool path_exists(const std::string& path) override {
        // Folders have attributes too, so they count as existing. A path whose attributes cannot
        // be read counts as absent.
        return !path.empty() && ::GetFileAttributesW(wide_from_utf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    void create_folders(const std::string& path) override {
        if (path.empty())
            throw_system_error(ERROR_PATH_NOT_FOUND, "create folder");
        std::filesystem::create_directories(system_path(path_from_utf8(path)));
    }

    // An existing target is replaced, but CopyFileW refuses one that is read-only or hidden, and
    // that refusal is thrown. A failure in the later steps also throws, with the copied contents
    // already in place.
    void copy_file(const std::string& from, const std::string& to) override {
        const std::wstring source = wide_from_utf8(from);
        const std::wstring target = wide_from_utf8(to);
        // CopyFileW keeps the attributes (read-only among them) and the modification time.
        if (!::CopyFileW(source.c_str(), target.c_str(), FALSE)) throw_last_error("copy");
        WIN32_FILE_ATTRIBUTE_DATA times{};
        if (!::GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, &times)) throw_last_error("copy");
        // Attribute writes are allowed on a read-only file.
        HANDLE copy = ::CreateFileW(target.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (copy == INVALID_HANDLE_VALUE) throw_last_error("copy");
        // The null argument leaves the copy's creation time alone; only the access and write times
        // are taken from the source.
        const BOOL set = ::SetFileTime(copy, nullptr, &times.ftLastAccessTime, &times.ftLastWriteTime);
        // Saved before CloseHandle, which may replace the thread's last error.
        const DWORD error = ::GetLastError();
        ::CloseHandle(copy);
        if (!set) throw_system_error(error, "copy");
    }

    std::optional<std::string> environment(const std::string& name) override { return environment_variable(name); }

    std::int64_t unix_seconds() override { return static_cast<std::int64_t>(std::time(nullptr)); }

    std::intptr_t shell_execute(const std::optional<std::string>& verb, const std::string& file,
                                const std::optional<std::string>& directory) override {
        // The wide strings are locals so that the pointers stay valid through the call. A missing
        // verb or directory must arrive as null, not as empty text: null asks for the default verb
        // and the current directory.
        const std::wstring wide_verb = verb ? wide_from_utf8(*verb) : std::wstring();
        const std::wstring wide_file = wide_from_utf8(file);
        const std::wstring wide_directory = directory ? wide_from_utf8(*directory) : std::wstring();
        HINSTANCE result = ::ShellExecuteW(nullptr, verb ? wide_verb.c_str() : nullptr, wide_file.c_str(), nullptr,
                                           directory ? wide_directory.c_str() : nullptr, SW_SHOWNORMAL);
        // Not a real instance handle but a status number: above 32 means success, which is the
        // test bring_app_forward makes.
        return reinterpret_cast<std::intptr_t>(result);
    }

    void start_process(const std::string& program, const std::string& command_line) override {
        // The program is taken from the Windows folder, never from the current
        // or the server's own folder, where anyone could have put one of that name.
        wchar_t windows_dir[MAX_PATH] = {};
        const UINT length = ::GetWindowsDirectoryW(windows_dir, MAX_PATH);
        // When the buffer is too small, the call returns the size it needs and delivers no path,
        // so a length of MAX_PATH or more is a failure like 0.
        if (length == 0 || length >= MAX_PATH) throw_last_error("start " + program);
        // The program is given without its extension: with the Windows folder at C:\Windows,
        // "explorer" becomes C:\Windows\explorer.exe.
        const std::wstring application = std::wstring(windows_dir) + L"\\" + wide_from_utf8(program) + L".exe";
        // CreateProcessW may write into the command line, so it gets a modifiable copy. As the
        // application is named separately, this text does not decide which file runs.
        std::wstring line = wide_from_utf8(command_line);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &started))
            throw_last_error("start " + program);
        // Not waited for, and nothing of it kept.
        ::CloseHandle(started.hThread);
        ::CloseHandle(started.hProcess);
    }

    // The clipboard takes movable memory only. The result is a handle, not an address: global_lock
    // gives the address, which holds until global_unlock.
    Handle global_alloc(std::size_t size) override { return as_handle(::GlobalAlloc(GMEM_MOVEABLE, size)); }
    void* global_lock(Handle memory) override { return ::GlobalLock(from_handle<HGLOBAL>(memory)); }
    void global_unlock(Handle memory) override { ::GlobalUnlock(from_handle<HGLOBAL>(memory)); }
    void global_free(Handle memory) override { ::GlobalFree(from_handle<HGLOBAL>(memory)); }

    // Owned by the desktop thread's window, so that EmptyClipboard makes it
    // the owner and SetClipboardData has one, as the documentation asks.
    bool open_clipboard() override { return ::OpenClipboard(from_handle<HWND>(desktop_thread_window())) != 0; }
    // Belongs between open_clipboard and set_clipboard_file_drop: it discards the old contents and
    // takes the ownership that setting new data needs.
    void empty_clipboard() override { ::EmptyClipboard(); }
    bool set_clipboard_file_drop(Handle memory) override {
        // On success the system owns the block and the caller must not free it; on failure it is
        // still the caller's to free.
        return ::SetClipboardData(CF_HDROP, from_handle<HANDLE>(memory)) != nullptr;
    }
    void close_clipboard() override { ::CloseClipboard(); }

    // Failure is INVALID_HANDLE_VALUE, not null, so testing for 0 would miss it.
    Handle create_process_snapshot() override { return as_handle(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)); }
    std::optional<ProcessEntry> first_process(Handle snapshot) override {
        PROCESSENTRY32W entry{};
        // The call fails unless the structure's size is filled in beforehand.
        entry.dwSize = sizeof entry;
        return process_entry(::Process32FirstW(from_handle<HANDLE>(snapshot), &entry), entry);
    }
    std::optional<ProcessEntry> next_process(Handle snapshot) override {
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        return process_entry(::Process32NextW(from_handle<HANDLE>(snapshot), &entry), entry);
    }
    Handle open_process(std::uint32_t pid) override {
        // The limited right is enough for process_image_name and is granted for more processes
        // than the full query right. A refusal gives 0.
        return as_handle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    }
    std::optional<std::string> process_image_name(Handle process) override {
        wchar_t buffer[1024] = {};
        // Goes in as the buffer's capacity in characters and comes back as the path's length
        // without the terminator. A path that does not fit gives nothing.
        DWORD size = 1024;
        if (!::QueryFullProcessImageNameW(from_handle<HANDLE>(process), 0, buffer, &size)) return std::nullopt;
        return utf8_from_wide(std::wstring_view(buffer, size));
    }
    void close_handle(Handle handle) override { ::CloseHandle(from_handle<HANDLE>(handle)); }

    Handle open_user_key(const std::string& subkey) override {
        HKEY key = nullptr;
        // Registry calls return their error code directly and do not report it through
        // GetLastError.
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, wide_from_utf8(subkey).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return 0;
        return as_handle(key);
    }
    // Asks twice: first for type and size, then for the text itself. If the value grows beyond the
    // buffer in between, the second call fails and the answer is the same as for a value that
    // cannot be read.
    RegistryValue query_value(Handle key, const std::string& name) override {
        const std::wstring wide_name = wide_from_utf8(name);
        DWORD type = 0;
        DWORD size = 0;
        if (::RegQueryValueExW(from_handle<HKEY>(key), wide_name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return {};
        // Text of type REG_EXPAND_SZ is accepted but not expanded: names between percent signs
        // stay as stored.
        if (type != REG_SZ && type != REG_EXPAND_SZ) return {RegistryValue::Kind::not_text, ""};
        // The size is in bytes. 10 bytes give 5 + 1 = 6 characters, and the extra one also covers
        // an odd size: 11 bytes still fit into the 12 offered.
        std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        if (::RegQueryValueExW(from_handle<HKEY>(key), wide_name.c_str(), nullptr, &type,
                               reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
            return {};
        data.resize(size / sizeof(wchar_t));
        // Stored text may or may not carry its terminator.
        while (!data.empty() && data.back() == L'\0') data.pop_back();
        return {RegistryValue::Kind::text, utf8_from_wide(data)};
    }
    void close_key(Handle key) override { ::RegCloseKey(from_handle<HKEY>(key)); }

    void enum_windows(const std::function<bool(Handle)>& callback) override {
        // May live on the stack because EnumWindows returns only after the last callback.
        struct Walk {
            const std::function<bool(Handle)>* callback;
            std::exception_ptr failure;
        } walk{&callback, nullptr};
        // No exception may cross the system's frames: kept and thrown once the walk is over.
        ::EnumWindows(
            [](HWND window, LPARAM extra) -> BOOL {
                auto* state = reinterpret_cast<Walk*>(extra);
                try {
                    return (*state->callback)(as_handle(window)) ? TRUE : FALSE;
                } catch (...) {
                    state->failure = std::current_exception();
                    // Ends the walk at once, so no further window reaches a callback that has
                    // failed.
                    return FALSE;
                }
            },
            reinterpret_cast<LPARAM>(&walk));
        if (walk.failure) std::rethrow_exception(walk.failure);
    }
    std::uint32_t window_process_id(Handle window) override {
        // Stays 0 when the window no longer exists.
        DWORD pid = 0;
        ::GetWindowThreadProcessId(from_handle<HWND>(window), &pid);
        return pid;
    }
    std::uint32_t window_thread_id(Handle window) override {
        return ::GetWindowThreadProcessId(from_handle<HWND>(window), nullptr);
    }
    std::string window_text(Handle window) override {
        // A longer title is cut to 255 characters plus the terminator. For another program's
        // window the system hands out the stored title without asking that program, so a hung one
        // does not block this call.
        wchar_t buffer[256] = {};
        const int length = ::GetWindowTextW(from_handle<HWND>(window), buffer, 256);
        return utf8_from_wide(std::wstring_view(buffer, length > 0 ? static_cast<std::size_t>(length) : 0));
    }
    WindowRect window_rect(Handle window) override {
        // Screen coordinates. If the window is gone they stay zero, which makes its width and
        // height 0.
        RECT rect{};
        ::GetWindowRect(from_handle<HWND>(window), &rect);
        return {rect.left, rect.top, rect.right, rect.bottom};
    }
    // A window wholly covered by others still counts as visible.
    bool is_window_visible(Handle window) override { return ::IsWindowVisible(from_handle<HWND>(window)) != 0; }
    bool is_iconic(Handle window) override { return ::IsIconic(from_handle<HWND>(window)) != 0; }
    void sleep_ms(unsigned milliseconds) override { ::Sleep(milliseconds); }
    // Another program's window changes on its own thread: ShowWindow and a
    // plain SetWindowPos wait until that thread has done it, for as long as
    // the program hangs. Posted instead, the request is carried out whenever
    // the thread answers again, and the server goes on at once.
    void show_window(Handle window, int command) override { ::ShowWindowAsync(from_handle<HWND>(window), command); }
    void raise_window(Handle window) override {
        ::SetWindowPos(from_handle<HWND>(window), HWND_TOP, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_ASYNCWINDOWPOS);
    }
    std::uint32_t current_thread_id() override { return ::GetCurrentThreadId(); }
    // While attached, the two threads share their input state, so each attach needs a detach with
    // the same pair.
    void attach_thread_input(std::uint32_t own_thread, std::uint32_t window_thread, bool attach) override {
        ::AttachThreadInput(own_thread, window_thread, attach ? TRUE : FALSE);
    }
    // Windows may refuse; the result is dropped, and activate_window compares
    // get_foreground_window instead.
    void set_foreground_window(Handle window) override { ::SetForegroundWindow(from_handle<HWND>(window)); }
    // May be 0, as no window has the foreground while activation is passing from one to another.
    Handle get_foreground_window() override { return as_handle(::GetForegroundWindow()); }
    void flash_window(Handle window) override {
        FLASHWINFO flash{};
        flash.cbSize = sizeof flash;
        flash.hwnd = from_handle<HWND>(window);
        // Flashes caption and taskbar button until the window comes to the foreground.
        flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
        ::FlashWindowEx(&flash);
    }

    // The root needs its trailing backslash, as in "C:\".
    unsigned drive_type(const std::string& root) override { return ::GetDriveTypeW(wide_from_utf8(root).c_str()); }
    std::optional<std::string> volume_label(const std::string& root) override {
        wchar_t label[1024] = {};
        wchar_t file_system[1024] = {};
        DWORD serial = 0;
        DWORD max_component = 0;
        DWORD flags = 0;
        // Fails when the drive holds no readable medium, which gives nothing; a volume without a
        // label gives empty text instead.
        if (!::GetVolumeInformationW(wide_from_utf8(root).c_str(), label, 1024, &serial, &max_component, &flags,
                                     file_system, 1024))
            return std::nullopt;
        return utf8_from_wide(label);
    }
    std::optional<DiskSpace> disk_space(const std::string& root) override {
        ULARGE_INTEGER free_to_caller{};
        ULARGE_INTEGER total{};
        ULARGE_INTEGER total_free{};
        if (!::GetDiskFreeSpaceExW(wide_from_utf8(root).c_str(), &free_to_caller, &total, &total_free))
            return std::nullopt;
        // The free figure is what the calling user may still use, which can be less than the
        // volume's free space where quotas apply.
        return DiskSpace{free_to_caller.QuadPart, total.QuadPart};
    }
};

}  // namespace

std::unique_ptr<DesktopCalls> make_system_desktop() { return std::make_unique<Win32Desktop>(); }

}  // namespace kitbay
