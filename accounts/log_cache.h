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
#include "server/json/newest_first_array.h"

namespace kitbay {

// The log's entries, newest first: a new one goes first and the oldest goes,
// neither moving the 2,000 between.
using LogEntries = std::deque<ordered_json>;

class OperationLogCache {
public:
    // The copy, when the file's stamp is the remembered one or the copy holds
    // entries still on their way to the file; nullptr when there is no file
    // or it changed since.
    const LogEntries* find(const std::optional<FileStamp>& stamp) const;

    // Remembers logs as what the file with this stamp gave. `matches_file` is
    // false when logs is only the fallback for a missing or unusable file.
    // `logs` is an array, which is emptied.
    const LogEntries& remember(ordered_json logs, const std::optional<FileStamp>& stamp, bool matches_file);

    // Puts entry first in the copy and keeps the newest `limit` entries. The
    // copy is then ahead of the file until written() says it is not. Gives
    // the entry's text as the document lays it out.
    std::string add(ordered_json entry, std::size_t limit);

    // The copy in the document layout, to be written to the file: pieces that
    // stay as they are while later entries are added, so a worker may write
    // them meanwhile.
    DocumentPieces document_pieces();

    // The copy's text as document_pieces() last gave it is now the file's,
    // which has this stamp; `still_ahead` when entries were added since.
    void written(const std::optional<FileStamp>& stamp, bool still_ahead);

    // Whether the copy holds entries not yet written to the file.
    bool ahead() const { return ahead_; }

    // Whether the file holds what was last read from it or written to it, so
    // that a write need not check it first.
    bool matches_file() const { return matches_file_; }

    void forget();

private:
    void make_text();

    LogEntries logs_;
    // The copy in the document layout, made when first needed; each entry
    // after that costs its own text only, not the log's 2,000.
    NewestFirstArray text_;
    bool text_made_ = false;
    std::optional<FileStamp> stamp_;
    bool matches_file_ = false;
    bool ahead_ = false;
};

}  // namespace kitbay
