/*
 * Keeps the log's entries in memory, with each one's document text beside them once it is needed,
 * so that later writes reuse it. After make_text has run, add must change both lists in step. A
 * stamp ties the entries to a file state, but while ahead_ is set find returns them whatever the
 * stamp.
 */
#include "accounts/log_cache.h"

#include <utility>

namespace kitbay {

void OperationLogCache::make_text() {
    if (text_made_) return;
    std::vector<std::string> texts;
    texts.reserve(logs_.size());
    for (const ordered_json& old : logs_) texts.push_back(document_element_text(old));
    text_.assign(texts);
    text_made_ = true;
}

const LogEntries* OperationLogCache::find(const std::optional<FileStamp>& stamp) const {
    if (ahead_) return &logs_;
    // A stamp missing on either side counts as a mismatch, even when both are missing.
    if (!stamp || !stamp_ || *stamp != *stamp_) return nullptr;
    return &logs_;
}

const LogEntries& OperationLogCache::remember(ordered_json logs, const std::optional<FileStamp>& stamp,
                                              bool matches_file) {
    logs_.clear();
    for (ordered_json& entry : logs) logs_.push_back(std::move(entry));
    text_.clear();
    text_made_ = false;
    stamp_ = stamp;
    matches_file_ = matches_file && stamp.has_value();
    ahead_ = false;
    return logs_;
}

std::string OperationLogCache::add(ordered_json entry, std::size_t limit) {
    // Must precede the pushes: run after logs_ had grown, it would lay out the new entry too, and
    // text_ would hold it twice.
    make_text();
    std::string text = document_element_text(entry);
    text_.push_front(text);
    logs_.push_front(std::move(entry));
    if (logs_.size() > limit) {
        logs_.resize(limit);
        text_.keep_newest(limit);
    }
    ahead_ = true;
    return text;
}

DocumentPieces OperationLogCache::document_pieces() {
    make_text();
    return text_.pieces();
}

void OperationLogCache::written(const std::optional<FileStamp>& stamp, bool still_ahead) {
    stamp_ = stamp;
    matches_file_ = stamp.has_value();
    ahead_ = still_ahead;
}

void OperationLogCache::forget() {
    logs_.clear();
    text_.clear();
    text_made_ = false;
    stamp_.reset();
    matches_file_ = false;
    ahead_ = false;
}

}  // namespace kitbay
