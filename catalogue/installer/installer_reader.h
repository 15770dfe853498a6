#pragma once
// What installers say of themselves, read in a helper process: libmsi (and
// GLib behind it), msi.dll, the system's signature code and our PE reader
// parse files that anyone may have put on a share, and a damaged package
// ends the process that reads it. A crash or a hang there costs that one
// file: the helper is started again for the next, and the file is named
// unreadable. Reads from several workers take their turn with one helper.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/installer/installer_details.h"
#include "server/files/file_stamp.h"
#include "server/system/helper_process.h"

namespace kitbay {

// The argument that starts the program as the installer reader.
inline const std::string installer_reader_role = "--read-installers";

struct InstallerReaderLimits {
    // A package's tables or a program's resources take some megabytes;
    // Windows' signature check reads the whole file, which on a slow share
    // takes its time: 10 s, and a second more for every 8 MiB of the file.
    std::chrono::milliseconds base_time{10'000};
    std::uint64_t bytes_per_extra_second = 8ull << 20;
    std::uint64_t memory = 1ull << 30;
    // The longest answer a helper may give: details are a few short texts.
    std::uint32_t answer_bytes = 1u << 20;
};

class InstallerReader {
public:
    // The helper is `program` started with installer_reader_role, when the
    // first file is read.
    explicit InstallerReader(std::string program, InstallerReaderLimits limits = {});
    ~InstallerReader();
    InstallerReader(const InstallerReader&) = delete;
    InstallerReader& operator=(const InstallerReader&) = delete;

    // The file's details, as read_installer_details gives them; `unreadable`
    // set when the file ended or hung the helper (twice, so that a helper
    // ended by something else costs no file its details), and then at once,
    // without a read, while the file keeps its stamp. Empty details when no
    // regular file is there or no helper can be started. Workers only.
    InstallerDetails read(const std::string& utf8_path);

private:
    enum class Outcome { read, helper_failed, timed_out };
    Outcome ask(const std::string& utf8_path, std::uint64_t size, InstallerDetails& details);
    void watch();

    const std::string program_;
    const InstallerReaderLimits limits_;
    std::mutex reading_;  // one read at a time, in the helper below
    std::unique_ptr<HelperProcess> helper_;
    std::map<std::string, FileStamp> unreadable_;

    // The watch over the current read: the helper is ended once the deadline passes.
    std::mutex watch_mutex_;
    std::condition_variable watch_changed_;
    HelperProcess* watched_ = nullptr;
    std::chrono::steady_clock::time_point deadline_{};
    bool watch_expired_ = false;
    bool stopping_ = false;
    std::thread watcher_;
};

// The installer reader's side: answers each path its standard input gives with
// the file's details on its standard output, until its input ends. Returns
// the process's exit status.
int run_installer_reader();

}  // namespace kitbay
