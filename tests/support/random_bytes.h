#pragma once
// Bytes that no compression, no text handling and no off-by-one hides: the
// same ones for the same seed, on every build.
#include <cstddef>
#include <string>

namespace kitbay::test {

std::string random_bytes(std::size_t size, unsigned seed);

}  // namespace kitbay::test
