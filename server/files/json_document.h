#pragma once
// JSON document files in the data directory: read whole, written whole.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/files/app_paths.h"
#include "server/files/file_stamp.h"
#include "server/json/json_text.h"

namespace kitbay {

// Whether a document found on disk holds what its owner expects; one that
// does not is set aside before it is replaced.
using DocumentCheck = std::function<bool(const ordered_json&)>;

// How a write treats the file it replaces.
enum class ExistingDocument {
    check,    // read it first and set it aside when it is not usable
    trusted,  // the caller knows it holds what was last read or written: replaced unread
};

// How many documents this process has set aside so far: a listing of the
// records made before a change of this count lacks the copy set aside.
unsigned long documents_set_aside();

bool document_exists(const AppPaths& paths, const std::string& name);

// The stamp of the document's file as it is now; nullopt when no regular
// file is there or it cannot be examined.
std::optional<FileStamp> document_stamp(const AppPaths& paths, const std::string& name);

// Reads and parses the document; throws when the data directory cannot be
// made or the file is missing, unreadable or not JSON. A UTF-8 byte-order
// mark (Notepad writes one) is skipped.
ordered_json read_json_document(const AppPaths& paths, const std::string& name);

// The document's text, after a UTF-8 byte-order mark; throws as above when
// it cannot be read.
std::string read_document_text(const AppPaths& paths, const std::string& name);

// The same for a document that is an object of many members (one per file,
// say): each member goes to `visit` as parse_json_members hands it over.
void read_json_document_members(const AppPaths& paths, const std::string& name, const JsonMemberVisitor& visit);

// As above, but any failure gives the fallback, and so does a value that
// fails the check.
ordered_json read_json_document(const AppPaths& paths, const std::string& name,
                                const ordered_json& fallback, const DocumentCheck& usable = {});

// Replaces the document atomically with value in the document layout. Unless
// the caller trusts it, a file already there that cannot be read, does not
// parse or fails the check (by default: its top level is not the same kind as
// value's) is first renamed to "<name>.unreadable-<YYYYmmdd-HHMMSS>", so
// nothing a user had is lost. Throws on failure.
void write_json_document(const AppPaths& paths, const std::string& name, const ordered_json& value,
                         const DocumentCheck& usable = {}, ExistingDocument existing = ExistingDocument::check);

// As above for text already in the document layout (of a value that passes
// `usable`), for owners that keep their document's text between writes.
void write_document_text(const AppPaths& paths, const std::string& name, std::string_view text,
                         const DocumentCheck& usable, ExistingDocument existing);
// The same for text in pieces, written one after the other.
void write_document_text(const AppPaths& paths, const std::string& name, const std::vector<std::string_view>& pieces,
                         const DocumentCheck& usable, ExistingDocument existing);

}  // namespace kitbay
