#pragma once
// UTF-8 to UTF-16 code units on any system, for data laid out as Windows
// reads it (the clipboard's file drop).
#include <string>
#include <string_view>

namespace kitbay {

// Characters outside the Basic Multilingual Plane become surrogate pairs;
// a malformed byte becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

}  // namespace kitbay
