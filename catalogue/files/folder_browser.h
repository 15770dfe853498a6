#pragma once
// The server-side folder browser: the drives to start from, then one folder
// per call, so that the page can pick a folder or an installer file.
#include <string>

#include "server/json/json_text.h"
#include "server/text/server_path.h"

namespace kitbay {

// What a listing shows: every entry, or folders and installer files only
// (the latter with their size and type).
enum class BrowseKind { everything, installers };

// The drive entries: name, path, is_dir true.
ordered_json drive_items();

// The parent entry, when `current` has one, then the entries of `current` in
// the listing order: name, path (`current` joined with the name), is_dir,
// and for installers size and type. A folder that cannot be listed adds
// nothing: it looks empty.
ordered_json folder_items(const std::string& current, BrowseKind kind, PathStyle style = native_path_style());

}  // namespace kitbay
