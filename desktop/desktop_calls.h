#pragma once
// The Windows calls that the desktop actions make, one method per call, with
// the arguments passed and the results the actions rely on. The program holds
// the system's implementation (system_desktop.h: system_desktop_win32.cpp, or
// the POSIX stand-in for development); tests hold a recording double
// (tests/support/recording_desktop.h). The file-system calls may run on any
// thread (copies run on the server's workers); every other call runs on the
// desktop thread (desktop_thread.h). Texts are UTF-8; handles
// are opaque numbers, 0 meaning none. Every release of a handle goes through
// OwnedHandle (desktop_handles.h), never by hand.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "server/text/server_path.h"

namespace kitbay {

using Handle = std::uintptr_t;

// What CreateToolhelp32Snapshot answers when it fails.
inline constexpr Handle invalid_handle = ~Handle{0};

// One entry of a process snapshot: th32ProcessID and szExeFile.
struct ProcessEntry {
    std::uint32_t pid = 0;
    std::string exe_name;
};

// A registry value as read: missing (or refused by the system), text
// (REG_SZ, REG_EXPAND_SZ, unexpanded), or some other type of data.
struct RegistryValue {
    enum class Kind { absent, text, not_text };
    Kind kind = Kind::absent;
    std::string text;
};

struct WindowRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// GetDiskFreeSpaceExW's first two outputs.
struct DiskSpace {
    std::uint64_t free_to_caller = 0;
    std::uint64_t total = 0;
};

inline constexpr int sw_show = 5;
inline constexpr int sw_restore = 9;
inline constexpr unsigned drive_cdrom = 5;

class DesktopCalls {
public:
    virtual ~DesktopCalls() = default;

    // How paths are joined and split on this system.
    virtual PathStyle path_style() const = 0;

    // File system and process environment. create_folders and copy_file throw
    // on failure; copy_file replaces the destination and gives it the source's
    // access and modification times and its permission bits (read-only attribute).
    virtual bool path_exists(const std::string& path) = 0;
    virtual void create_folders(const std::string& path) = 0;
    virtual void copy_file(const std::string& from, const std::string& to) = 0;
    virtual std::optional<std::string> environment(const std::string& name) = 0;
    virtual std::int64_t unix_seconds() = 0;

    // ShellExecuteW(null, verb, file, null, directory, SW_SHOWNORMAL); null
    // verb is the default action. Its result: above 32 when the shell took it.
    virtual std::intptr_t shell_execute(const std::optional<std::string>& verb, const std::string& file,
                                        const std::optional<std::string>& directory) = 0;
    // CreateProcessW of `program` with that command line; nothing is waited
    // for and no handle kept. Throws when it cannot be started.
    virtual void start_process(const std::string& program, const std::string& command_line) = 0;

    // Global memory: GlobalAlloc(GMEM_MOVEABLE, size), GlobalLock, GlobalUnlock, GlobalFree.
    virtual Handle global_alloc(std::size_t size) = 0;
    virtual void* global_lock(Handle memory) = 0;
    virtual void global_unlock(Handle memory) = 0;
    virtual void global_free(Handle memory) = 0;

    // The clipboard: OpenClipboard(null), EmptyClipboard, SetClipboardData(CF_HDROP, memory), CloseClipboard.
    virtual bool open_clipboard() = 0;
    virtual void empty_clipboard() = 0;
    virtual bool set_clipboard_file_drop(Handle memory) = 0;
    virtual void close_clipboard() = 0;

    // Processes: CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0), Process32FirstW,
    // Process32NextW, OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, false, pid),
    // QueryFullProcessImageNameW (1024 units), CloseHandle.
    virtual Handle create_process_snapshot() = 0;
    virtual std::optional<ProcessEntry> first_process(Handle snapshot) = 0;
    virtual std::optional<ProcessEntry> next_process(Handle snapshot) = 0;
    virtual Handle open_process(std::uint32_t pid) = 0;
    virtual std::optional<std::string> process_image_name(Handle process) = 0;
    virtual void close_handle(Handle handle) = 0;

    // The registry under HKEY_CURRENT_USER: RegOpenKeyExW for reading (0 when
    // it fails), RegQueryValueExW, RegCloseKey.
    virtual Handle open_user_key(const std::string& subkey) = 0;
    virtual RegistryValue query_value(Handle key, const std::string& name) = 0;
    virtual void close_key(Handle key) = 0;

    // Windows: EnumWindows with a callback that answers true to go on.
    virtual void enum_windows(const std::function<bool(Handle window)>& callback) = 0;
    // GetWindowThreadProcessId with the out-parameter (the process id) and without it (the thread id).
    virtual std::uint32_t window_process_id(Handle window) = 0;
    virtual std::uint32_t window_thread_id(Handle window) = 0;
    // GetWindowTextW into 256 units; GetWindowRect (all zero when it fails).
    virtual std::string window_text(Handle window) = 0;
    virtual WindowRect window_rect(Handle window) = 0;
    virtual bool is_window_visible(Handle window) = 0;
    virtual bool is_iconic(Handle window) = 0;
    // Sleep: while a window's posted changes are awaited.
    virtual void sleep_ms(unsigned milliseconds) = 0;
    // Posted to the window's thread, never waited for, so that a program that
    // hangs cannot hold the caller: ShowWindowAsync, and SetWindowPos(window,
    // HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_ASYNCWINDOWPOS).
    virtual void show_window(Handle window, int command) = 0;
    virtual void raise_window(Handle window) = 0;
    virtual std::uint32_t current_thread_id() = 0;
    virtual void attach_thread_input(std::uint32_t own_thread, std::uint32_t window_thread, bool attach) = 0;
    virtual void set_foreground_window(Handle window) = 0;
    // GetForegroundWindow: 0 when no window has the foreground.
    virtual Handle get_foreground_window() = 0;
    // FlashWindowEx(FLASHW_ALL | FLASHW_TIMERNOFG): the caption and the
    // taskbar button flash until the window comes to the foreground.
    virtual void flash_window(Handle window) = 0;

    // Drives, by root path ("E:\"): GetDriveTypeW, GetVolumeInformationW's
    // label (nothing when the call fails), GetDiskFreeSpaceExW (nothing when it fails).
    virtual unsigned drive_type(const std::string& root) = 0;
    virtual std::optional<std::string> volume_label(const std::string& root) = 0;
    virtual std::optional<DiskSpace> disk_space(const std::string& root) = 0;
};

}  // namespace kitbay
