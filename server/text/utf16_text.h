#pragma once
// UTF-8 <-> UTF-16 code units on any system, for data laid out as Windows
// lays it out (the clipboard's file drop, the resources of a program file).
#include <string>
#include <string_view>

namespace kitbay {

// Characters outside the Basic Multilingual Plane become surrogate pairs;
// a malformed byte becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

// Surrogate pairs become one character; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view units);

}  // namespace kitbay
