#pragma once
// Rules on UTF-8 text that users type: trimming, counting, validating.
#include <cstddef>
#include <string>
#include <string_view>

namespace kitbay {

// The text without Unicode white space at either end (tabs, line breaks,
// no-break and ideographic spaces among them); nothing inside is touched.
std::string trim_unicode_space(std::string_view text);

// The number of code points in well-formed UTF-8 text (what a user counts as
// characters; a Chinese character is one, not three).
std::size_t count_code_points(std::string_view text);

// The byte count of the well-formed UTF-8 character that starts at `at`, or 0
// when the bytes there are malformed (a stray continuation byte, an overlong
// form, a surrogate, a cut-off sequence). `at` must lie inside `text`.
std::size_t utf8_character_size(std::string_view text, std::size_t at);

// Whether every character of `text` is well-formed UTF-8 (by the rule above).
bool is_well_formed_utf8(std::string_view text);

}  // namespace kitbay
