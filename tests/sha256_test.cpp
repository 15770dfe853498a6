// SHA-256 through the system's crypto: known digests, and a digest fed in
// pieces equal to the digest of the whole.
#include "server/system/sha256.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace kitbay::test {
namespace {

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

struct DigestCase : CaseRow {
    std::string input;
    const char* hex;
};

class Sha256Digests : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Sha256Digests, AreTheKnownOnes) {
    Sha256 whole;
    whole.update(GetParam().input);
    EXPECT_EQ(digest_hex(whole.finish()), GetParam().hex);

    // Pieces of odd sizes, as a network delivers them.
    Sha256 pieces;
    const std::string& input = GetParam().input;
    for (std::size_t at = 0, size = 1; at < input.size(); at += size, size = size * 3 + 1)
        pieces.update(std::string_view(input).substr(at, size));
    EXPECT_EQ(digest_hex(pieces.finish()), GetParam().hex);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Sha256Digests,
    ::testing::Values(
        DigestCase{{"empty"}, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        DigestCase{{"abc"}, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        DigestCase{{"chinese_900_kb"}, repeated("安装包", 100000),
                   "cae65d29c956943599058171353d92bec8bd1a5bc14f84665d52e05fd5998543"}),
    CaseName());

TEST(Sha256Base64, IsWhatReprDigestCarries) {
    Sha256 hash;
    hash.update("abc");
    EXPECT_EQ(digest_base64(hash.finish()), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

}  // namespace
}  // namespace kitbay::test
