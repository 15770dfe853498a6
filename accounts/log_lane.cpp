#include "accounts/log_lane.h"

#include "accounts/log_archive.h"
#include "accounts/operation_log.h"
#include "server/system/utf8_path.h"

namespace kitbay {

LogGroupWritten write_log_group(const AppPaths& paths, const LogGroup& group) {
    for (const auto& [month, lines] : group.archive_lines) {
        try {
            append_archive_lines(path_from_utf8(get_data_dir(paths)), month, lines);
        } catch (...) {
        }
    }
    try {
        write_document_text(paths, log_file_name, group.document.parts, log_document_usable, group.existing);
        return document_stamp(paths, log_file_name);
    } catch (...) {
        return std::nullopt;
    }
}

struct LogLane::Group final : AnswerHold {
    LogGroup data;
    // Set by the worker once the group is on disk (or failed to be).
    std::atomic<bool> written{false};
    LogGroupWritten result;
    bool done = false;
    std::vector<std::function<void()>> waiting;

    void when_done(std::function<void()> then) override {
        if (done) return then();
        waiting.push_back(std::move(then));
    }

    void take(const ArchiveLine& line) {
        if (!data.archive_lines.empty() && data.archive_lines.back().first == line.month) {
            data.archive_lines.back().second += '\n';
            data.archive_lines.back().second += line.text;
        } else {
            data.archive_lines.emplace_back(line.month, line.text);
        }
    }
};

std::shared_ptr<AnswerHold> LogLane::add(ordered_json entry, const std::string& path) {
    try {
        const ArchiveLine line = archive_line(entry, path);
        // The file's copy first, when it is not held yet or the file changed.
        load_logs(paths_, log_);
        log_.add(std::move(entry), max_log_entries);
        if (!next_) next_ = std::make_shared<Group>();
        next_->take(line);
    } catch (...) {
        return nullptr;
    }
    std::shared_ptr<Group> group = next_;
    if (!writing_) start();
    if (group->done) return nullptr;
    return group;
}

std::shared_ptr<AnswerHold> LogLane::unwritten() const {
    if (next_) return next_;
    return writing_;
}

void LogLane::start() {
    writing_ = std::move(next_);
    next_.reset();
    writing_->data.document = log_.document_pieces();
    // A file that gave the copy, or took it last, is replaced unread.
    writing_->data.existing = log_.matches_file() ? ExistingDocument::trusted : ExistingDocument::check;
    if (!runner_) {
        writing_->result = writer_(paths_, writing_->data);
        writing_->written = true;
        return finish(writing_);
    }
    runner_([this, group = writing_, writer = writer_, paths = paths_](const std::atomic<bool>&,
                                                                       const ServiceThreadPost& on_service_thread) {
        // Written even when the server stops: answered entries must be on disk.
        group->result = writer(paths, group->data);
        group->written = true;
        on_service_thread([this, group] { finish(group); });
    });
}

void LogLane::finish(std::shared_ptr<Group> group) {
    if (group->result) {
        log_.written(*group->result, next_ != nullptr);
    } else if (!next_) {
        // The copy may hold entries the file does not: read the file again next time.
        log_.forget();
    }
    // Else the next group carries this one's entries to the file as well.
    writing_.reset();
    group->done = true;
    std::vector<std::function<void()>> waiting = std::move(group->waiting);
    // After the service has stopped, their connections are gone with it.
    if (!service_gone_)
        for (const auto& then : waiting) then();
    if (next_) start();
}

void LogLane::flush() {
    runner_ = nullptr;
    service_gone_ = true;
    if (!writing_) return;
    std::shared_ptr<Group> group = writing_;
    if (!group->written) {
        group->result = writer_(paths_, group->data);
        group->written = true;
    }
    finish(group);
}

}  // namespace kitbay
