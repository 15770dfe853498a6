#pragma once
// Windows refuses a path of MAX_PATH (260) characters or more in its file
// calls, a folder's already from 248 (room for an 8.3 name), unless the path
// is given in its extended-length form: "\\?\C:\..." or "\\?\UNC\server\...".
// That form is taken as it stands (no "." or "..", no "/"), so it is made
// from a full path only, and only for the long paths that need it: every
// other path keeps Windows' ordinary reading.
#include <cstddef>
#include <string>

namespace kitbay {

// Characters from which a path goes in the extended-length form.
inline constexpr std::size_t long_path_from = 248;

// `full_path` (as GetFullPathNameW gives it: backslashes, no "." or "..") in
// the extended-length form when it is that long and on a drive or a share;
// else as it is (short, relative, or a device path such as "\\.\COM1").
std::wstring extended_length_path(const std::wstring& full_path);

}  // namespace kitbay
