#pragma once
// The operating system's cryptographic random source; session tokens, the
// seed password and upload names are drawn from it. Implemented in random_bytes_posix.cpp and
// random_bytes_win32.cpp.
#include <cstddef>

namespace kitbay {

// Fills the buffer; throws when the source fails.
void fill_random_bytes(unsigned char* data, std::size_t size);

}  // namespace kitbay
