#pragma once
// The ASCII rules of protocol text: header names and values, media types,
// percent escapes, file extensions. Parsers all over the server need the same
// few, and one copy keeps them reading text alike. Bytes outside ASCII are
// never touched, so UTF-8 names pass through whole.
#include <string>
#include <string_view>

namespace kitbay {

// HTTP's optional white space (and MIME's linear white space): blank and tab.
bool is_ows(char c);

// The text without optional white space at either end.
std::string_view trim_ows(std::string_view text);

// The text without C's white space at either end (blank, tab, line feed,
// vertical tab, form feed, carriage return): the looser trimming of a
// Content-Type that only has to be recognised, never taken apart.
std::string_view trim_ascii_space(std::string_view text);

// ASCII letters of `text` in lower case, everything else as is.
char lower_case_ascii(char c);
std::string lower_case_ascii(std::string_view text);

// Whether the two texts are equal once their ASCII letters are lower case.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Whether text ends with end, byte for byte.
inline bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The value of a hexadecimal digit of either case, or -1 for any other character.
int hex_digit_value(char c);

// The byte as two hexadecimal digits, in lower or upper case.
void append_lower_hex(std::string& out, unsigned char byte);
void append_upper_hex(std::string& out, unsigned char byte);

}  // namespace kitbay
