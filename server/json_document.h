#pragma once
// JSON document files in the data directory: read whole, written whole.
#include <functional>
#include <string>

#include "server/app_paths.h"
#include "server/json_text.h"

namespace kitbay {

// Whether a document found on disk holds what its owner expects; one that
// does not is set aside before it is replaced.
using DocumentCheck = std::function<bool(const ordered_json&)>;

bool document_exists(const AppPaths& paths, const std::string& name);

// Reads and parses the document; throws when the data directory cannot be
// made or the file is missing, unreadable or not JSON. A UTF-8 byte-order
// mark (Notepad writes one) is skipped.
ordered_json read_json_document(const AppPaths& paths, const std::string& name);

// As above, but any failure gives the fallback, and so does a value that
// fails the check.
ordered_json read_json_document(const AppPaths& paths, const std::string& name,
                                const ordered_json& fallback, const DocumentCheck& usable = {});

// Replaces the document atomically with value in the document layout. A file
// already there that cannot be read, does not parse or fails the check (by
// default: its top level is not the same kind as value's) is first renamed
// to "<name>.unreadable-<YYYYmmdd-HHMMSS>", so nothing a user had is lost.
// Throws on failure.
void write_json_document(const AppPaths& paths, const std::string& name, const ordered_json& value,
                         const DocumentCheck& usable = {});

}  // namespace kitbay
