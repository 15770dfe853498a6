#pragma once
// Secrets made from the cryptographic random source.
#include <string>

namespace kitbay {

// A fresh session token: a random version-4 UUID, 36 characters, lower-case
// hexadecimal in groups of 8-4-4-4-12.
std::string new_session_token();

// A password of `length` letters and digits, without look-alikes (0/O, 1/l/I)
// so that it can be copied by hand from the console.
std::string random_password(std::size_t length);

}  // namespace kitbay
