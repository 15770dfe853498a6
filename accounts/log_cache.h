#pragma once
// The operation log held in memory beside its file, so that a logged action
// neither parses nor lays out the whole log again. The file stays the truth:
// the copy serves only while the file still carries the stamp it had when the
// copy was read from it or written to it.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "server/files/json_document.h"
#include "server/json/json_text.h"

namespace kitbay {

class OperationLogCache {
public:
    // The copy, when the file's stamp is the remembered one; nullptr when
    // there is no file or it changed since.
    const ordered_json* find(const std::optional<FileStamp>& stamp) const;

    // Remembers logs as what the file with this stamp gave. `matches_file` is
    // false when logs is only the fallback for a missing or unusable file.
    const ordered_json& remember(ordered_json logs, const std::optional<FileStamp>& stamp, bool matches_file);

    // Puts entry first in the copy and keeps the newest `limit` entries; gives
    // the new log in the document layout, to be written to the file.
    const std::string& add(ordered_json entry, std::size_t limit);

    // The copy has just been written to the file, which now has this stamp.
    void written(const std::optional<FileStamp>& stamp);

    // Whether the copy is exactly what the file holds, so a write need not check the file.
    bool matches_file() const { return matches_file_; }

    void forget();

private:
    ordered_json logs_ = ordered_json::array();
    // Each entry's text in the document layout, made when first needed.
    std::deque<std::string> entry_texts_;
    // Kept between writes: a fresh buffer of the log's size costs more than filling it.
    std::string document_;
    std::optional<FileStamp> stamp_;
    bool matches_file_ = false;
};

}  // namespace kitbay
