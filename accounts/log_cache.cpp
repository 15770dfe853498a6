#include "accounts/log_cache.h"

#include <utility>

namespace kitbay {

void OperationLogCache::make_entry_texts() {
    if (entry_texts_.size() == logs_.size()) return;
    entry_texts_.clear();
    for (const ordered_json& old : logs_) entry_texts_.push_back(document_element_text(old));
}

const ordered_json* OperationLogCache::find(const std::optional<FileStamp>& stamp) const {
    if (ahead_) return &logs_;
    if (!stamp || !stamp_ || *stamp != *stamp_) return nullptr;
    return &logs_;
}

const ordered_json& OperationLogCache::remember(ordered_json logs, const std::optional<FileStamp>& stamp,
                                                bool matches_file) {
    logs_ = std::move(logs);
    entry_texts_.clear();
    document_current_ = false;
    stamp_ = stamp;
    matches_file_ = matches_file && stamp.has_value();
    ahead_ = false;
    return logs_;
}

void OperationLogCache::add(ordered_json entry, std::size_t limit) {
    make_entry_texts();
    entry_texts_.push_front(document_element_text(entry));
    logs_.insert(logs_.begin(), std::move(entry));
    if (logs_.size() > limit) {
        logs_.erase(logs_.begin() + static_cast<std::ptrdiff_t>(limit), logs_.end());
        entry_texts_.resize(limit);
    }
    document_current_ = false;
    ahead_ = true;
}

const std::string& OperationLogCache::document_text() {
    if (!document_current_) {
        make_entry_texts();
        document_.clear();
        append_document_array(entry_texts_, document_);
        document_current_ = true;
    }
    return document_;
}

void OperationLogCache::written(const std::optional<FileStamp>& stamp, bool still_ahead) {
    stamp_ = stamp;
    matches_file_ = stamp.has_value();
    ahead_ = still_ahead;
}

void OperationLogCache::forget() {
    logs_ = ordered_json::array();
    entry_texts_.clear();
    document_current_ = false;
    stamp_.reset();
    matches_file_ = false;
    ahead_ = false;
}

}  // namespace kitbay
