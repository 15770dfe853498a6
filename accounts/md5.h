#pragma once
#include <string>
#include <string_view>

namespace kitbay {

// The MD5 digest of the bytes of `text` (UTF-8 for passwords), as 32
// lower-case hexadecimal digits: the form in which users.json keeps passwords.
std::string md5(std::string_view text);

}  // namespace kitbay
