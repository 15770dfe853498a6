#pragma once
// A desktop that records every call with its arguments, answers from what a
// test sets up (paths, processes, registry values, windows, drives), and can
// make any call fail: by name, or the n-th call of a run.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/desktop_calls.h"

namespace kitbay::test {

// The record check of a desktop whose paths lead to no record.
inline std::string no_record_refusal(const std::string&) { return ""; }

struct FakeWindow {
    Handle handle = 0;
    std::uint32_t pid = 0;
    std::uint32_t thread = 0;
    std::string title;
    WindowRect rect;
    bool visible = true;
    bool iconic = false;
};

struct FakeDrive {
    unsigned type = drive_cdrom;
    std::optional<std::string> label;
    std::optional<DiskSpace> space;
};

class RecordingDesktop : public DesktopCalls {
public:
    // What the test sets up.
    PathStyle style = PathStyle::windows;
    std::set<std::string> files;
    std::set<std::string> folders;
    std::map<std::string, std::string> env;
    std::int64_t now = 1700000000;
    std::intptr_t shell_result = 42;
    std::vector<ProcessEntry> processes;
    std::map<std::uint32_t, std::string> images;
    // Subkey -> value name -> value.
    std::map<std::string, std::map<std::string, RegistryValue>> registry;
    std::vector<FakeWindow> windows;
    std::map<char, FakeDrive> drives;
    std::uint32_t own_thread = 7;

    // Every call of that name fails; or only the n-th call of the run (1 = the first).
    std::set<std::string> failing;
    std::optional<std::size_t> fail_at;
    // Runs inside every call of that name once it is recorded, before it
    // answers: a test holds the call there (a consent prompt, a long copy).
    std::map<std::string, std::function<void()>> during;

    // What the test reads back: "Name(arguments)" per call, in order.
    std::vector<std::string> calls;
    std::vector<std::string> call_names;
    std::map<Handle, std::string> memory_bytes;  // as the clipboard took them
    std::map<Handle, int> frees;                 // GlobalFree count per handle
    std::set<Handle> allocated;
    std::optional<Handle> clipboard_drop;
    bool clipboard_open = false;
    bool clipboard_emptied = false;
    std::set<Handle> open_handles;  // snapshots, processes and registry keys not yet closed
    // The windows' order and focus as the calls left them. As on Windows
    // (the foreground lock), a thread gets the foreground only while its input
    // is attached to that of the foreground window's thread, or while no
    // window has the foreground; set it to the browser the user just clicked.
    std::optional<Handle> top_window;
    std::optional<Handle> foreground_window;
    // Windows refuses the foreground whatever the caller does (another
    // program locked it): the foreground window stays the one it was.
    bool foreground_refused = false;
    std::set<std::pair<std::uint32_t, std::uint32_t>> attached_inputs;  // (own, other)
    std::set<Handle> flashing;  // windows whose taskbar button FlashWindowEx set flashing
    std::vector<std::pair<std::string, std::string>> copies;

    // How many calls of that name were made.
    std::size_t count(const std::string& name) const;

    PathStyle path_style() const override { return style; }
    bool path_exists(const std::string& path) override;
    void create_folders(const std::string& path) override;
    void copy_file(const std::string& from, const std::string& to) override;
    std::optional<std::string> environment(const std::string& name) override;
    std::int64_t unix_seconds() override;
    std::intptr_t shell_execute(const std::optional<std::string>& verb, const std::string& file,
                                const std::optional<std::string>& directory) override;
    void start_process(const std::string& program, const std::string& command_line) override;
    Handle global_alloc(std::size_t size) override;
    void* global_lock(Handle memory) override;
    void global_unlock(Handle memory) override;
    void global_free(Handle memory) override;
    bool open_clipboard() override;
    void empty_clipboard() override;
    bool set_clipboard_file_drop(Handle memory) override;
    void close_clipboard() override;
    Handle create_process_snapshot() override;
    std::optional<ProcessEntry> first_process(Handle snapshot) override;
    std::optional<ProcessEntry> next_process(Handle snapshot) override;
    Handle open_process(std::uint32_t pid) override;
    std::optional<std::string> process_image_name(Handle process) override;
    void close_handle(Handle handle) override;
    Handle open_user_key(const std::string& subkey) override;
    RegistryValue query_value(Handle key, const std::string& name) override;
    void close_key(Handle key) override;
    void enum_windows(const std::function<bool(Handle)>& callback) override;
    std::uint32_t window_process_id(Handle window) override;
    std::uint32_t window_thread_id(Handle window) override;
    std::string window_text(Handle window) override;
    WindowRect window_rect(Handle window) override;
    bool is_window_visible(Handle window) override;
    bool is_iconic(Handle window) override;
    void sleep_ms(unsigned milliseconds) override;
    void show_window(Handle window, int command) override;
    void raise_window(Handle window) override;
    std::uint32_t current_thread_id() override;
    void attach_thread_input(std::uint32_t own, std::uint32_t other, bool attach) override;
    void set_foreground_window(Handle window) override;
    Handle get_foreground_window() override;
    void flash_window(Handle window) override;
    unsigned drive_type(const std::string& root) override;
    std::optional<std::string> volume_label(const std::string& root) override;
    std::optional<DiskSpace> disk_space(const std::string& root) override;

private:
    // Records the call; true when this call is to fail.
    bool record(const std::string& name, const std::string& arguments = "");
    FakeWindow* window(Handle handle);

    // The calls of one request may come from the desktop thread and a worker in turn.
    std::shared_ptr<std::mutex> record_mutex_ = std::make_shared<std::mutex>();
    Handle next_handle_ = 0x100;
    std::map<Handle, std::vector<unsigned char>> memory_;
    std::map<Handle, std::size_t> snapshot_next_;
    std::map<Handle, std::uint32_t> process_of_;
    std::map<Handle, std::string> key_of_;
};

}  // namespace kitbay::test
