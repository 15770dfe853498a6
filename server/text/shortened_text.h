#pragma once
// Texts held to a bound, cut on whole UTF-8 characters, with "…" where the
// rest was left out: what a client typed must not grow a record without end.
#include <cstddef>
#include <string>
#include <string_view>

namespace kitbay {

// What stands for the part of a text that was cut off.
inline constexpr std::string_view left_out_mark = "\xE2\x80\xA6";  // "…"

// `text` whole when it holds at most `max_characters` characters (code
// points), else its first `max_characters` characters and the mark.
std::string shortened_to_characters(std::string_view text, std::size_t max_characters);

// `text` whole when it holds at most `max_bytes` bytes, else as many of its
// first whole characters as leave room for the mark, and the mark: never more
// than `max_bytes` bytes (when `max_bytes` has room for the mark).
std::string shortened_to_bytes(std::string_view text, std::size_t max_bytes);

}  // namespace kitbay
