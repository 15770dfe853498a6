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
    // An entry's archive line as it is taken: its month, and either the line
    // itself or the entry's document text and path to make it from.
    struct Line {
        std::string month;
        std::string text;
        std::string path;
        bool made = false;
    };

    LogGroup data;
    // Made into data.archive_lines by the worker that writes the group.
    std::vector<Line> lines;
    // Set by the worker once the group is on disk (or failed to be).
    std::atomic<bool> written{false};
    LogGroupWritten result;
    bool done = false;
    std::vector<std::function<void()>> waiting;

    void when_done(std::function<void()> then) override {
        if (done) return then();
        waiting.push_back(std::move(then));
    }

    void lay_out_archive() {
        for (Line& line : lines) {
            const std::string text = line.made ? std::move(line.text) : archive_line_text(line.text, line.path);
            if (!data.archive_lines.empty() && data.archive_lines.back().first == line.month) {
                data.archive_lines.back().second += '\n';
                data.archive_lines.back().second += text;
            } else {
                data.archive_lines.emplace_back(std::move(line.month), text);
            }
        }
        lines.clear();
    }
};

std::shared_ptr<AnswerHold> LogLane::add(ordered_json entry, const std::string& path) {
    try {
        Group::Line line{archive_month(entry), "", "", false};
        // An entry that names a path of its own keeps archive_line's rule for it.
        if (entry.contains("path")) {
            line.text = archive_line(entry, path).text;
            line.made = true;
        }
        // The file's copy first, when it is not held yet or the file changed.
        load_logs(paths_, log_);
        std::string laid_out = log_.add(std::move(entry), max_log_entries);
        if (!line.made) {
            // The line is made from this text on the worker, off the service thread.
            line.text = std::move(laid_out);
            line.path = path;
        }
        if (!next_) next_ = std::make_shared<Group>();
        next_->lines.push_back(std::move(line));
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
        writing_->lay_out_archive();
        writing_->result = writer_(paths_, writing_->data);
        writing_->written = true;
        return finish(writing_);
    }
    runner_([this, group = writing_, writer = writer_, paths = paths_](const std::atomic<bool>&,
                                                                       const ServiceThreadPost& on_service_thread) {
        // Written even when the server stops: answered entries must be on disk.
        group->lay_out_archive();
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
        group->lay_out_archive();
        group->result = writer_(paths_, group->data);
        group->written = true;
    }
    finish(group);
}

}  // namespace kitbay
