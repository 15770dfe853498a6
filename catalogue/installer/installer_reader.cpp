#include "catalogue/installer/installer_reader.h"

#include <exception>
#include <utility>

#include "catalogue/installer/installer_facts.h"
#include "catalogue/installer/reader_frames.h"
#include "server/system/utf8_path.h"

namespace kitbay {

InstallerReader::InstallerReader(std::string program, InstallerReaderLimits limits)
    : program_(std::move(program)), limits_(limits), watcher_([this] { watch(); }) {}

InstallerReader::~InstallerReader() {
    {
        std::lock_guard<std::mutex> lock(watch_mutex_);
        stopping_ = true;
    }
    watch_changed_.notify_all();
    watcher_.join();
}

// Ends the helper of the read under watch once its deadline has passed.
void InstallerReader::watch() {
    std::unique_lock<std::mutex> lock(watch_mutex_);
    while (!stopping_) {
        if (!watched_) {
            watch_changed_.wait(lock);
            continue;
        }
        if (watch_changed_.wait_until(lock, deadline_) == std::cv_status::timeout && watched_ &&
            std::chrono::steady_clock::now() >= deadline_) {
            watched_->terminate();
            watch_expired_ = true;
            watched_ = nullptr;
        }
    }
}

InstallerReader::Outcome InstallerReader::ask(const std::string& utf8_path, std::uint64_t size,
                                              InstallerDetails& details) {
    if (!helper_) helper_ = HelperProcess::start(program_, {installer_reader_role}, limits_.memory);
    const auto allowed = limits_.base_time + std::chrono::seconds(size / limits_.bytes_per_extra_second);
    {
        std::lock_guard<std::mutex> lock(watch_mutex_);
        watched_ = helper_.get();
        deadline_ = std::chrono::steady_clock::now() + allowed;
        watch_expired_ = false;
    }
    watch_changed_.notify_all();

    char prefix[frame_prefix_size];
    std::string answer;
    bool answered = helper_->write_all(framed(utf8_path)) && helper_->read_exact(prefix, sizeof prefix);
    if (answered) {
        const std::uint32_t length = frame_length(prefix);
        answered = length <= limits_.answer_bytes;
        if (answered) {
            answer.resize(length);
            answered = helper_->read_exact(answer.data(), answer.size());
        }
    }

    bool expired = false;
    {
        std::lock_guard<std::mutex> lock(watch_mutex_);
        watched_ = nullptr;
        expired = watch_expired_;
    }
    watch_changed_.notify_all();
    if (answered && !expired) {
        try {
            details = details_from_members(parse_json_text(answer));
            return Outcome::read;
        } catch (const std::exception&) {
        }
    }
    // Whatever state it is in, this helper serves no other file.
    helper_.reset();
    return expired ? Outcome::timed_out : Outcome::helper_failed;
}

InstallerDetails InstallerReader::read(const std::string& utf8_path) {
    // Only a regular file reaches the helper, which would wait for ever on a
    // named pipe; its stamp tells a file that failed from a changed one.
    const std::optional<FileStamp> stamp = file_stamp(path_from_utf8(utf8_path));
    if (!stamp) return {};
    std::lock_guard<std::mutex> lock(reading_);
    InstallerDetails details;
    const auto failed = unreadable_.find(utf8_path);
    if (failed != unreadable_.end()) {
        if (failed->second == *stamp) {
            details.unreadable = true;
            return details;
        }
        unreadable_.erase(failed);
    }
    try {
        Outcome outcome = ask(utf8_path, stamp->size, details);
        // A helper that ended on its own may have been ended by something
        // else than this file: a fresh one tries again. A hang is not retried.
        if (outcome == Outcome::helper_failed) outcome = ask(utf8_path, stamp->size, details);
        if (outcome == Outcome::read) return details;
    } catch (const std::exception&) {
        // No helper can be started: the file is not to blame.
        return {};
    }
    unreadable_.insert_or_assign(utf8_path, *stamp);
    details = {};
    details.unreadable = true;
    return details;
}

}  // namespace kitbay
