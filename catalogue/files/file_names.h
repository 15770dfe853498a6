#pragma once
// File names on the server: the name a browser sends reduced to a plain name
// and made safe for both file systems, the extension of a name, the device
// names Windows reserves, and a free stored name in a folder (uploads, data
// files, downloads and scans use them). Names are UTF-8 throughout.
#include <filesystem>
#include <string>
#include <string_view>

namespace kitbay {

// The client's name without its folders: everything up to and including the
// last backslash or slash is dropped.
std::string plain_file_name(std::string_view client_name);

// `plain_name` made safe to create on Windows and Linux alike: characters that
// Windows refuses (<>:"/\|?*), control characters and malformed UTF-8 bytes
// become `_`; trailing dots and spaces go; a reserved device name (CON, PRN,
// AUX, NUL, COM1-9, LPT1-9, any case, with any extension) gets a leading `_`;
// a name over 255 bytes loses the end of its stem, on a whole character, and
// keeps its extension. May give the empty text: nothing usable was sent.
std::string safe_file_name(std::string_view plain_name);

// The extension of the last path component: its last dot and what follows,
// "" when there is no dot or only dots stand before the last one (".exe" and
// "..exe" have none), "." for a name ending in a dot. Letter case as given.
std::string file_extension(std::string_view name);

// Whether Windows opens a device for this name (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, CONIN$, CONOUT$, any case), whatever extension follows and whatever
// spaces stand before the first dot ("nul .txt" is NUL too).
bool is_reserved_device_name(std::string_view name);

// The name under which `name` is stored in `folder`: `name` itself when nothing
// of that name is there, else the first free `stem_N.ext` for N = 1, 2, ...
// (stem as given, extension lower-cased). Whether a name is taken is asked of
// the file system, so Windows matches it without regard to letter case; a
// dangling link counts as taken. Throws std::filesystem::filesystem_error when
// the folder cannot be examined.
std::string choose_stored_name(const std::filesystem::path& folder, const std::string& name);

}  // namespace kitbay
