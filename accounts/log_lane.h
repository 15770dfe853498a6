#pragma once
// The operation log's writes, made on a worker one group at a time: the
// entries made while a write is under way go together into the next one (one
// append to the archive, one replacement of the log's file), so that a burst
// of logged requests costs one write and none of it waits on the service
// thread. The log's copy in memory takes each entry at once; an answer that
// must follow its entry onto the disk waits for the entry's group.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "accounts/log_cache.h"
#include "server/files/app_paths.h"
#include "server/files/json_document.h"
#include "server/http/http_types.h"
#include "server/system/background_work.h"

namespace kitbay {

// What one write puts on disk, in this order.
struct LogGroup {
    // The archive's new lines, by month ("YYYY-MM"), joined by line breaks, in the order made.
    std::vector<std::pair<std::string, std::string>> archive_lines;
    // The log's file as it is to be, every entry of the group in it: pieces
    // of the copy's own text, which later entries leave as they are.
    DocumentPieces document;
    ExistingDocument existing = ExistingDocument::check;
};

// The log's file after a group's write: its stamp, or nothing when it could not be written.
using LogGroupWritten = std::optional<std::optional<FileStamp>>;

// Writes a group: the archive first, so that a crash between the two leaves
// an entry in the archive and not in the log, never the other way; an archive
// that cannot be written does not stop the log, which the page reads.
LogGroupWritten write_log_group(const AppPaths& paths, const LogGroup& group);

using LogGroupWriter = std::function<LogGroupWritten(const AppPaths& paths, const LogGroup& group)>;

class LogLane {
public:
    // `paths` and `log` must outlive the lane.
    LogLane(const AppPaths& paths, OperationLogCache& log) : paths_(paths), log_(log) {}
    LogLane(const LogLane&) = delete;
    LogLane& operator=(const LogLane&) = delete;

    // Where groups are written from now on: the service's workers. Without a
    // runner (a module's tests), each entry is written within add().
    void run_on(BackgroundRunner runner) { runner_ = std::move(runner); }
    // How groups reach the disk; tests hold them.
    void write_with(LogGroupWriter writer) { writer_ = std::move(writer); }

    // Takes the entry (its time says its archive month) and `path` for the
    // archive; the copy shows it at once. Returns what an answer waits for,
    // or null once the entry is written. Never fails: logging must not disturb
    // the operation being logged.
    std::shared_ptr<AnswerHold> add(ordered_json entry, const std::string& path);

    // What waits for every entry taken so far; null when all are written.
    std::shared_ptr<AnswerHold> unwritten() const;

    // Once the service has stopped and its workers are gone: writes on this
    // thread what they never wrote, and what still waits.
    void flush();

private:
    struct Group;

    void start();
    // Takes the group by value: it may be writing_, which this resets.
    void finish(std::shared_ptr<Group> group);

    const AppPaths& paths_;
    OperationLogCache& log_;
    LogGroupWriter writer_ = write_log_group;
    BackgroundRunner runner_;
    // Taking entries; not started.
    std::shared_ptr<Group> next_;
    // Being written on a worker.
    std::shared_ptr<Group> writing_;
    bool service_gone_ = false;
};

}  // namespace kitbay
