/*
 * Stands in for the desktop by logging calls and answering from the test's own data. A call passes
 * through record, which notes it, runs the test's hook and says whether it is to fail; the method
 * then gives its failure answer or works on the maps and sets. Memory, snapshots, processes and
 * registry keys take their handles from one counter, so a number never stands for two things.
 * Snapshots, processes and keys stay in open_handles until closed, while memory is followed
 * through allocated and frees.
 */
#include "support/recording_desktop.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace kitbay::test {
namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string optional_text(const std::optional<std::string>& text) { return text ? quoted(*text) : "null"; }

}  // namespace

std::size_t RecordingDesktop::count(const std::string& name) const {
    return static_cast<std::size_t>(std::count(call_names.begin(), call_names.end(), name));
}

// The call is logged before the failure check, so fail_at counts the call itself: with two calls
// logged, the next one makes the size 3 and fails when fail_at is 3. A failing call therefore
// still appears in the log.
bool RecordingDesktop::record(const std::string& name, const std::string& arguments) {
    bool fails = false;
    {
        std::lock_guard<std::mutex> lock(*record_mutex_);
        calls.push_back(name + "(" + arguments + ")");
        call_names.push_back(name);
        fails = failing.count(name) || (fail_at && *fail_at == calls.size());
    }
    // Runs after the lock is released, so a hook that blocks does not stop another thread from
    // recording its calls.
    if (auto hold = during.find(name); hold != during.end() && hold->second) hold->second();
    return fails;
}

// The pointer leads into the windows vector and holds only until that vector changes; an unknown
// handle gives null.
FakeWindow* RecordingDesktop::window(Handle handle) {
    for (auto& w : windows)
        if (w.handle == handle) return &w;
    return nullptr;
}

bool RecordingDesktop::path_exists(const std::string& path) {
    if (record("exists", quoted(path))) return false;
    return files.count(path) || folders.count(path);
}

void RecordingDesktop::create_folders(const std::string& path) {
    // An empty path is refused even when the test asked for no failure.
    if (record("create_folders", quoted(path)) || path.empty())
        throw std::system_error(std::make_error_code(std::errc::permission_denied), "create " + path);
    folders.insert(path);
}

void RecordingDesktop::copy_file(const std::string& from, const std::string& to) {
    // A folder as the source, or a copy onto itself, fails like a call the test made fail, and
    // nothing is added to copies or files.
    if (record("copy", quoted(from) + ", " + quoted(to)) || folders.count(from) || from == to)
        throw std::system_error(std::make_error_code(std::errc::permission_denied), "copy " + from);
    copies.emplace_back(from, to);
    files.insert(to);
}

std::optional<std::string> RecordingDesktop::environment(const std::string& name) {
    if (record("environment", name)) return std::nullopt;
    auto found = env.find(name);
    return found == env.end() ? std::nullopt : std::optional<std::string>(found->second);
}

std::int64_t RecordingDesktop::unix_seconds() {
    record("clock");
    return now;
}

std::intptr_t RecordingDesktop::shell_execute(const std::optional<std::string>& verb, const std::string& file,
                                              const std::optional<std::string>& directory) {
    // ShellExecuteW reports success with values above 32, so 2 reads as a failure and the default
    // shell_result of 42 as success.
    if (record("ShellExecuteW", optional_text(verb) + ", " + quoted(file) + ", " + optional_text(directory)))
        return 2;
    return shell_result;
}

void RecordingDesktop::start_process(const std::string& program, const std::string& command_line) {
    if (record("CreateProcessW", quoted(program) + ", " + command_line))
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "start " + program);
}

Handle RecordingDesktop::global_alloc(std::size_t size) {
    if (record("GlobalAlloc", "2, " + std::to_string(size))) return 0;
    const Handle handle = next_handle_++;
    // Filled with a byte other than zero, so a caller that forgets to write part of the block does
    // not find zeros there by luck.
    memory_[handle].assign(size, 0xCD);
    allocated.insert(handle);
    return handle;
}

void* RecordingDesktop::global_lock(Handle memory) {
    if (record("GlobalLock", std::to_string(memory))) return nullptr;
    // Points into the stored block itself, so what the caller writes here is what
    // set_clipboard_file_drop later copies. The block keeps its size, which keeps the pointer
    // valid.
    return memory_.at(memory).data();
}

void RecordingDesktop::global_unlock(Handle memory) { record("GlobalUnlock", std::to_string(memory)); }

void RecordingDesktop::global_free(Handle memory) {
    record("GlobalFree", std::to_string(memory));
    // The block is only counted as freed, not erased, so a double free shows up as a count of 2
    // that a test can check.
    ++frees[memory];
}

bool RecordingDesktop::open_clipboard() {
    if (record("OpenClipboard", "null")) return false;
    clipboard_open = true;
    return true;
}

void RecordingDesktop::empty_clipboard() {
    record("EmptyClipboard");
    clipboard_emptied = true;
}

bool RecordingDesktop::set_clipboard_file_drop(Handle memory) {
    if (record("SetClipboardData", "15, " + std::to_string(memory))) return false;
    const auto& bytes = memory_.at(memory);
    // Copied at the moment of the call, so later writes to the block do not change what the test
    // reads. On Windows a successful call hands the memory to the system, and the caller must free
    // it only after a failure.
    memory_bytes[memory] = std::string(bytes.begin(), bytes.end());
    clipboard_drop = memory;
    return true;
}

void RecordingDesktop::close_clipboard() {
    record("CloseClipboard");
    clipboard_open = false;
}

Handle RecordingDesktop::create_process_snapshot() {
    // A failed snapshot is invalid_handle, not the 0 that open_process and open_user_key return,
    // so callers need a different check.
    if (record("CreateToolhelp32Snapshot", "2, 0")) return invalid_handle;
    const Handle handle = next_handle_++;
    snapshot_next_[handle] = 0;
    open_handles.insert(handle);
    return handle;
}

std::optional<ProcessEntry> RecordingDesktop::first_process(Handle snapshot) {
    if (record("Process32FirstW", std::to_string(snapshot)) || processes.empty()) return std::nullopt;
    // The stored number is the index next_process hands out next. With three processes, this call
    // gives entry 0, the following two give entries 1 and 2, and the one after that gives nothing.
    snapshot_next_.at(snapshot) = 1;
    return processes.front();
}

std::optional<ProcessEntry> RecordingDesktop::next_process(Handle snapshot) {
    std::size_t& next = snapshot_next_.at(snapshot);
    // A call made to fail leaves the position alone, so a further call would give the entry that
    // was held back.
    if (record("Process32NextW", std::to_string(snapshot)) || next >= processes.size()) return std::nullopt;
    return processes[next++];
}

Handle RecordingDesktop::open_process(std::uint32_t pid) {
    // A process listed in processes but missing from images cannot be opened, which lets a test
    // set up one that refuses access.
    if (record("OpenProcess", "0x1000, false, " + std::to_string(pid)) || !images.count(pid)) return 0;
    const Handle handle = next_handle_++;
    process_of_[handle] = pid;
    open_handles.insert(handle);
    return handle;
}

std::optional<std::string> RecordingDesktop::process_image_name(Handle process) {
    if (record("QueryFullProcessImageNameW", std::to_string(process) + ", 0, 1024")) return std::nullopt;
    return images.at(process_of_.at(process));
}

void RecordingDesktop::close_handle(Handle handle) {
    record("CloseHandle", std::to_string(handle));
    // Throws so that a handle closed twice fails the test loudly; snapshots and processes both end
    // here, registry keys in close_key.
    if (!open_handles.erase(handle)) throw std::logic_error("closed twice or never opened");
}

Handle RecordingDesktop::open_user_key(const std::string& subkey) {
    if (record("RegOpenKeyExW", "HKCU, " + quoted(subkey)) || !registry.count(subkey)) return 0;
    const Handle handle = next_handle_++;
    key_of_[handle] = subkey;
    open_handles.insert(handle);
    return handle;
}

RegistryValue RecordingDesktop::query_value(Handle key, const std::string& name) {
    // A failed call and a missing value name give the same default RegistryValue.
    if (record("RegQueryValueExW", quoted(key_of_.at(key)) + ", " + quoted(name))) return {};
    const auto& values = registry.at(key_of_.at(key));
    auto found = values.find(name);
    return found == values.end() ? RegistryValue{} : found->second;
}

void RecordingDesktop::close_key(Handle key) {
    // key_of_ keeps its entry after closing, so a second close is still logged with its subkey
    // before the check below throws.
    record("RegCloseKey", quoted(key_of_.at(key)));
    if (!open_handles.erase(key)) throw std::logic_error("closed twice or never opened");
}

void RecordingDesktop::enum_windows(const std::function<bool(Handle)>& callback) {
    if (record("EnumWindows")) return;
    // Walks a copy, so the callback may change windows without breaking the loop; returning false
    // ends the walk early.
    for (const auto& w : std::vector<FakeWindow>(windows))
        if (!callback(w.handle)) return;
}

std::uint32_t RecordingDesktop::window_process_id(Handle handle) {
    if (record("GetWindowThreadProcessId", std::to_string(handle) + ", &pid")) return 0;
    return window(handle)->pid;
}

std::uint32_t RecordingDesktop::window_thread_id(Handle handle) {
    if (record("GetWindowThreadProcessId", std::to_string(handle) + ", null")) return 0;
    const FakeWindow* w = window(handle);
    return w ? w->thread : 0;
}

std::string RecordingDesktop::window_text(Handle handle) {
    if (record("GetWindowTextW", std::to_string(handle) + ", 256")) return {};
    return window(handle)->title;
}

WindowRect RecordingDesktop::window_rect(Handle handle) {
    if (record("GetWindowRect", std::to_string(handle))) return {};
    return window(handle)->rect;
}

bool RecordingDesktop::is_window_visible(Handle handle) {
    if (record("IsWindowVisible", std::to_string(handle))) return false;
    return window(handle)->visible;
}

bool RecordingDesktop::is_iconic(Handle handle) {
    if (record("IsIconic", std::to_string(handle))) return false;
    return window(handle)->iconic;
}

void RecordingDesktop::sleep_ms(unsigned milliseconds) { record("Sleep", std::to_string(milliseconds)); }

void RecordingDesktop::show_window(Handle handle, int command) {
    if (record("ShowWindowAsync", std::to_string(handle) + ", " + std::to_string(command))) return;
    FakeWindow* w = window(handle);
    // Only sw_restore ends the minimised state; other commands leave iconic as it was.
    if (command == sw_restore) w->iconic = false;
    w->visible = true;
}

void RecordingDesktop::raise_window(Handle handle) {
    // SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW | SWP_ASYNCWINDOWPOS
    if (record("SetWindowPos", std::to_string(handle) + ", HWND_TOP, 0, 0, 0, 0, 16451")) return;
    window(handle)->visible = true;
    top_window = handle;
}

std::uint32_t RecordingDesktop::current_thread_id() {
    record("GetCurrentThreadId");
    return own_thread;
}

void RecordingDesktop::attach_thread_input(std::uint32_t own, std::uint32_t other, bool attach) {
    if (record("AttachThreadInput", std::to_string(own) + ", " + std::to_string(other) + (attach ? ", true" : ", false")))
        return;
    // The pair is ordered, so detaching takes effect only with the same own and other thread as
    // attaching.
    if (attach)
        attached_inputs.insert({own, other});
    else
        attached_inputs.erase({own, other});
}

void RecordingDesktop::set_foreground_window(Handle handle) {
    // A refusal is silent, so callers learn the outcome only from get_foreground_window. With
    // own_thread 7 and a foreground window of thread 9, the change needs the pair (7, 9) in
    // attached_inputs; a foreground handle no longer among windows counts as none.
    if (record("SetForegroundWindow", std::to_string(handle)) || foreground_refused || !window(handle)) return;
    const FakeWindow* current = foreground_window ? window(*foreground_window) : nullptr;
    if (!current || attached_inputs.count({own_thread, current->thread})) foreground_window = handle;
}

Handle RecordingDesktop::get_foreground_window() {
    if (record("GetForegroundWindow")) return 0;
    return foreground_window.value_or(0);
}

void RecordingDesktop::flash_window(Handle handle) {
    if (record("FlashWindowEx", std::to_string(handle) + ", FLASHW_ALL | FLASHW_TIMERNOFG")) return;
    flashing.insert(handle);
}

unsigned RecordingDesktop::drive_type(const std::string& root) {
    // Other calls have a value that means failure; this one throws instead. Drives are keyed by
    // the root's first character exactly as written, so a root starting with D does not find a
    // drive stored under d.
    if (record("GetDriveTypeW", quoted(root))) throw std::runtime_error("drive type of " + root);
    auto found = drives.find(root.at(0));
    // GetDriveTypeW also answers 1 for a root that does not exist.
    return found == drives.end() ? 1 : found->second.type;
}

std::optional<std::string> RecordingDesktop::volume_label(const std::string& root) {
    if (record("GetVolumeInformationW", quoted(root) + ", 1024")) return std::nullopt;
    auto found = drives.find(root.at(0));
    // A drive the test did not set up and a drive without a label look the same to the caller.
    return found == drives.end() ? std::nullopt : found->second.label;
}

std::optional<DiskSpace> RecordingDesktop::disk_space(const std::string& root) {
    if (record("GetDiskFreeSpaceExW", quoted(root))) return std::nullopt;
    auto found = drives.find(root.at(0));
    return found == drives.end() ? std::nullopt : found->second.space;
}

}  // namespace kitbay::test
