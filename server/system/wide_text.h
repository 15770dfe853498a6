#pragma once
// UTF-8 <-> UTF-16 for the Win32 calls, which take wide strings.
#include <string>
#include <string_view>

namespace kitbay {

std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

}  // namespace kitbay
