#pragma once
// Bytes no compression or chance match makes shorter, the same for a seed in every run.
#include <string>

namespace kitbay::test {

std::string random_bytes(std::size_t size, unsigned seed);

}  // namespace kitbay::test
