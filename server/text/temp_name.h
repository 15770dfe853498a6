#pragma once
// The names of the server's own temporary files: a document being written
// beside its target, an upload being received. They have one form,
// ".kitbay-tmp-<pid>-<n>", which no data file may take, so that a start can
// remove what a killed process left without ever touching a user's file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kitbay {

inline constexpr std::string_view temp_name_prefix = ".kitbay-tmp-";

// A name of that form for the process `pid`; no two calls give the same one.
std::string new_temp_name(std::uint64_t pid);

// Whether a file name starts with the prefix, in any letter case (Windows
// opens ".KITBAY-TMP-..." as the same file): no data file may be named so.
bool has_temp_name_prefix(std::string_view file_name);

// The pid in a name of exactly the form above, both numbers decimal digits;
// nothing for any other name. A number too large for any pid still counts: no
// process can own that file.
std::optional<std::uint64_t> temp_name_pid(std::string_view file_name);

}  // namespace kitbay
