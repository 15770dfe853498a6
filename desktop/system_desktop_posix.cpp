/*
 * Implements the desktop calls on POSIX: files, the clock, sleeping and the process list work for
 * real, while windows, the registry, the clipboard and drives give fixed answers. Handles are
 * numbers drawn from one counter and looked up in maps of memory blocks, process snapshots and
 * opened processes. A process walk takes a snapshot, steps through it with first_process and
 * next_process, and ends with close_handle. The counter and the maps have no lock here, so calls
 * that touch them must not run at the same time.
 */
#include "desktop/system_desktop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "server/system/environment.h"
#include "server/system/utf8_path.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;

// The shell's "no application is associated" answer: nothing here opens files for a desktop.
constexpr std::intptr_t se_err_noassoc = 31;

// Reads errno when it builds the exception, so it must directly follow the failed call, before
// another call can overwrite the code.
[[noreturn]] void throw_errno(const std::string& what, const std::string& path) {
    throw fs::filesystem_error(what, path_from_utf8(path), std::error_code(errno, std::generic_category()));
}

// The file system and the process list are real; the clipboard, the
// registry, windows and drives are absent, and answer as Windows does when
// such a call fails.
class PosixDesktop : public DesktopCalls {
public:
    PathStyle path_style() const override { return PathStyle::posix; }

    bool path_exists(const std::string& path) override {
        // With the error code passed in, a path that cannot be examined counts as absent instead
        // of throwing.
        std::error_code ec;
        return !path.empty() && fs::exists(path_from_utf8(path), ec);
    }

    void create_folders(const std::string& path) override {
        if (path.empty())
            throw fs::filesystem_error("cannot create a folder", std::make_error_code(std::errc::no_such_file_or_directory));
        // Missing parent folders are made too, and a folder that already exists is no error.
        fs::create_directories(path_from_utf8(path));
    }

    void copy_file(const std::string& from, const std::string& to) override {
        fs::copy_file(path_from_utf8(from), path_from_utf8(to), fs::copy_options::overwrite_existing);
        // The times come after the contents because writing the copy would change its modification
        // time again. stat follows a symbolic link, so times and mode belong to the file whose
        // contents were copied.
        struct stat source {};
        if (::stat(from.c_str(), &source) != 0) throw_errno("cannot read the times", from);
        const timespec times[2] = {source.st_atim, source.st_mtim};
        if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) throw_errno("cannot set the times", to);
        // The mask drops the file type and keeps the permission bits: mode 0100644 gives 0644.
        if (::chmod(to.c_str(), source.st_mode & 07777) != 0) throw_errno("cannot set the permissions", to);
    }

    std::optional<std::string> environment(const std::string& name) override { return environment_variable(name); }

    std::int64_t unix_seconds() override { return static_cast<std::int64_t>(std::time(nullptr)); }

    std::intptr_t shell_execute(const std::optional<std::string>&, const std::string&,
                                const std::optional<std::string>&) override {
        // 31 is not above 32, the bound bring_app_forward tests for success, so a start through
        // here counts as not found.
        return se_err_noassoc;
    }

    void start_process(const std::string& program, const std::string&) override {
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "cannot start " + program);
    }

    Handle global_alloc(std::size_t size) override {
        const Handle handle = next_handle_++;
        // The block starts zero-filled and is not resized again, and map nodes do not move, so an
        // address from global_lock holds until global_free.
        memory_[handle].resize(size);
        return handle;
    }
    void* global_lock(Handle memory) override {
        auto found = memory_.find(memory);
        return found == memory_.end() ? nullptr : found->second.data();
    }
    void global_unlock(Handle) override {}
    void global_free(Handle memory) override { memory_.erase(memory); }

    // No desktop clipboard here: it can never be opened.
    bool open_clipboard() override { return false; }
    void empty_clipboard() override {}
    // The block is not taken over: it stays in memory_ until global_free.
    bool set_clipboard_file_drop(Handle) override { return false; }
    void close_clipboard() override {}

    Handle create_process_snapshot() override {
        std::error_code ec;
        std::vector<ProcessEntry> entries;
        // When /proc cannot be opened, the error code is set and the loop body does not run; the
        // check after the loop then reports the failure.
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            // Process folders are named by their number: "1234" goes on to the list, "self" is
            // skipped.
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            // A process that ends during the walk stays in the list, with an empty name if neither
            // source can be read any more.
            entries.push_back({static_cast<std::uint32_t>(std::stoul(name)), exe_name_of(entry.path())});
        }
        if (ec) return invalid_handle;
        const Handle handle = next_handle_++;
        snapshots_[handle] = Snapshot{std::move(entries), 0};
        return handle;
    }
    std::optional<ProcessEntry> first_process(Handle snapshot) override {
        auto found = snapshots_.find(snapshot);
        if (found == snapshots_.end()) return std::nullopt;
        // Rewinding lets the same snapshot be walked again from its start.
        found->second.next = 0;
        return next_process(snapshot);
    }
    std::optional<ProcessEntry> next_process(Handle snapshot) override {
        auto found = snapshots_.find(snapshot);
        // An unknown handle and a finished walk both answer nothing. With two entries, next goes
        // 0, 1, 2, and at 2 the walk is over.
        if (found == snapshots_.end() || found->second.next >= found->second.entries.size()) return std::nullopt;
        return found->second.entries[found->second.next++];
    }
    Handle open_process(std::uint32_t pid) override {
        std::error_code ec;
        if (!fs::exists("/proc/" + std::to_string(pid), ec)) return 0;
        const Handle handle = next_handle_++;
        // Only the number is kept, which does not hold the process: it may end before
        // process_image_name looks it up again.
        processes_[handle] = pid;
        return handle;
    }
    std::optional<std::string> process_image_name(Handle process) override {
        auto found = processes_.find(process);
        if (found == processes_.end()) return std::nullopt;
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/" + std::to_string(found->second) + "/exe", ec);
        // The link cannot be read for a process that is gone or whose details the system
        // withholds; the caller gets nothing rather than an exception.
        if (ec) return std::nullopt;
        return path_to_utf8(exe);
    }
    void close_handle(Handle handle) override {
        // Both kinds draw from one counter, so a number is in at most one of these maps and the
        // other erase does nothing. Memory blocks are left to global_free.
        snapshots_.erase(handle);
        processes_.erase(handle);
    }

    Handle open_user_key(const std::string&) override { return 0; }
    RegistryValue query_value(Handle, const std::string&) override { return {}; }
    void close_key(Handle) override {}

    // The callback is not called, so collect_windows_by_pids finds no candidates here and
    // bring_app_forward goes on to the executable.
    void enum_windows(const std::function<bool(Handle)>&) override {}
    std::uint32_t window_process_id(Handle) override { return 0; }
    std::uint32_t window_thread_id(Handle) override { return 0; }
    std::string window_text(Handle) override { return {}; }
    WindowRect window_rect(Handle) override { return {}; }
    bool is_window_visible(Handle) override { return false; }
    bool is_iconic(Handle) override { return false; }
    void sleep_ms(unsigned milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
    void show_window(Handle, int) override {}
    void raise_window(Handle) override {}
    std::uint32_t current_thread_id() override { return 0; }
    void attach_thread_input(std::uint32_t, std::uint32_t, bool) override {}
    void set_foreground_window(Handle) override {}
    Handle get_foreground_window() override { return 0; }
    void flash_window(Handle) override {}

    // DRIVE_NO_ROOT_DIR: no drive letters here.
    unsigned drive_type(const std::string&) override { return 1; }
    std::optional<std::string> volume_label(const std::string&) override { return std::nullopt; }
    std::optional<DiskSpace> disk_space(const std::string&) override { return std::nullopt; }

private:
    struct Snapshot {
        std::vector<ProcessEntry> entries;
        // Index of the entry handed out next; equal to the number of entries once the walk is
        // over.
        std::size_t next = 0;
    };

    // The executable's file name, as Windows lists it; the short command name
    // when the executable cannot be read (another user's process).
    static std::string exe_name_of(const fs::path& process_dir) {
        std::error_code ec;
        fs::path exe = fs::read_symlink(process_dir / "exe", ec);
        if (!ec) return path_to_utf8(exe.filename());
        std::string comm;
        if (FILE* file = std::fopen((process_dir / "comm").c_str(), "r")) {
            char buffer[64] = {};
            // fgets keeps the line's newline, which is stripped below so that the name compares
            // equal to a plain one.
            if (std::fgets(buffer, sizeof buffer, file)) comm = buffer;
            std::fclose(file);
        }
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        return comm;
    }

    // Starts at 1 because 0 is the answer of a failed open_process.
    Handle next_handle_ = 1;
    std::map<Handle, std::vector<unsigned char>> memory_;
    std::map<Handle, Snapshot> snapshots_;
    std::map<Handle, std::uint32_t> processes_;
};

}  // namespace

std::unique_ptr<DesktopCalls> make_system_desktop() { return std::make_unique<PosixDesktop>(); }

}  // namespace kitbay
