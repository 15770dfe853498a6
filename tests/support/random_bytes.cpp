/*
 * Fills a string from a seeded Mersenne Twister, keeping the low byte of each draw.
 */
#include "support/random_bytes.h"

#include <random>

namespace kitbay::test {

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

}  // namespace kitbay::test
