#pragma once
// Path texts as the desktop actions join and split them, by the rules of the
// system the paths belong to (Windows: backslash, slash and a drive's colon).
#include <string>
#include <string_view>

#include "server/text/server_path.h"

namespace kitbay {

// `name` after `folder` with one separator, none when the folder is empty or
// already ends with a separator (or, on Windows, a drive's colon).
std::string join_desktop_path(std::string_view folder, std::string_view name, PathStyle style);

// The last component: what follows the final separator (on Windows also the
// final drive colon); the whole text when there is none.
std::string base_name(std::string_view path, PathStyle style);

// The folder part: what stands before the final separator, or nothing when
// the path has none. "C:\a.exe" gives "C:\", "a.exe" gives nothing.
std::string folder_part(std::string_view path, PathStyle style);

}  // namespace kitbay
