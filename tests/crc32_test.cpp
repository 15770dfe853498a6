// The CRC-32 of zip members: the check value, and zlib's own result for
// every length around the sizes where the folded computation takes over,
// fed whole and in pieces of odd sizes.
#include "server/system/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "support/random_bytes.h"

namespace kitbay::test {
namespace {

std::uint32_t zlib_crc32(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

TEST(Crc32, IsTheZipCheckValue) {
    Crc32 crc;
    crc.update("1234");
    crc.update("56789");
    EXPECT_EQ(crc.value(), 0xCBF43926u);
}

TEST(Crc32, IsZlibsForEveryLengthWholeAndInPieces) {
    const std::string bytes = random_bytes(2 * 1024 * 1024 + 77, 5);
    std::mt19937 random(9);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 700; ++n) lengths.push_back(n);
    for (std::size_t n : {4095u, 4096u, 4097u, 65536u + 13u, 1024u * 1024u}) lengths.push_back(n);
    lengths.push_back(bytes.size());
    for (const std::size_t length : lengths) {
        const std::string_view part(bytes.data() + length % 7, std::min(length, bytes.size() - length % 7));
        Crc32 whole;
        whole.update(part);
        ASSERT_EQ(whole.value(), zlib_crc32(part)) << part.size() << " bytes whole";
        Crc32 pieces;
        for (std::size_t at = 0; at < part.size();) {
            const std::size_t n = std::min<std::size_t>(part.size() - at, random() % 1000);
            pieces.update(part.substr(at, n));
            at += n;
        }
        ASSERT_EQ(pieces.value(), zlib_crc32(part)) << part.size() << " bytes in pieces";
    }
}

}  // namespace
}  // namespace kitbay::test
