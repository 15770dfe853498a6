#include "accounts/log_cache.h"

#include <utility>

namespace kitbay {

const ordered_json* OperationLogCache::find(const std::optional<FileStamp>& stamp) const {
    if (!stamp || !stamp_ || *stamp != *stamp_) return nullptr;
    return &logs_;
}

const ordered_json& OperationLogCache::remember(ordered_json logs, const std::optional<FileStamp>& stamp,
                                                bool matches_file) {
    logs_ = std::move(logs);
    entry_texts_.clear();
    stamp_ = stamp;
    matches_file_ = matches_file && stamp.has_value();
    return logs_;
}

const std::string& OperationLogCache::add(ordered_json entry, std::size_t limit) {
    if (entry_texts_.size() != logs_.size()) {
        entry_texts_.clear();
        for (const ordered_json& old : logs_) entry_texts_.push_back(document_element_text(old));
    }
    entry_texts_.push_front(document_element_text(entry));
    logs_.insert(logs_.begin(), std::move(entry));
    if (logs_.size() > limit) {
        logs_.erase(logs_.begin() + static_cast<std::ptrdiff_t>(limit), logs_.end());
        entry_texts_.resize(limit);
    }
    document_.clear();
    append_document_array(entry_texts_, document_);
    // Until written, the copy is ahead of the file.
    stamp_.reset();
    matches_file_ = false;
    return document_;
}

void OperationLogCache::written(const std::optional<FileStamp>& stamp) {
    stamp_ = stamp;
    matches_file_ = stamp.has_value();
}

void OperationLogCache::forget() {
    logs_ = ordered_json::array();
    entry_texts_.clear();
    stamp_.reset();
    matches_file_ = false;
}

}  // namespace kitbay
