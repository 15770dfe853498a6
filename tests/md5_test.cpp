/*
 * Compares md5() with known digests, one row per input. The first group of rows holds published
 * values, the second the lengths where padding changes the number of blocks.
 */
#include "accounts/md5.h"

#include <gtest/gtest.h>

#include <string>

#include "support/case_names.h"

namespace kitbay {
namespace {

// A plain aggregate: the first string of a row goes to the CaseRow base, the next two to the input
// and its digest.
struct DigestCase : test::CaseRow {
    std::string input;
    const char* digest;
};

class Md5Digest : public ::testing::TestWithParam<DigestCase> {};

// The comparison is exact, so md5() has to give 32 hexadecimal digits in lower case, without
// separators.
TEST_P(Md5Digest, MatchesTheKnownDigest) { EXPECT_EQ(md5(GetParam().input), GetParam().digest); }

// The test suite of RFC 1321, then lengths around the padding boundaries (55
// bytes still fit the length into the last block, 56 need another block) and
// a password in Chinese, digested over its UTF-8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Rfc1321, Md5Digest,
    ::testing::Values(DigestCase{"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
                      DigestCase{"a", "a", "0cc175b9c0f1b6a831c399e269772661"},
                      DigestCase{"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
                      DigestCase{"message_digest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                      DigestCase{"alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
                      DigestCase{"alphanumerics", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                                 "d174ab98d277d9f5a5611c2c9f419d9f"},
                      DigestCase{"digits_80",
                                 "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                                 "57edf4a22be3c955ac49da2e2107b67a"}),
    test::CaseName());

// 63, 64 and 65 bytes lie around the end of a 64-byte block. 119 is 64 + 55, the longest input
// that still fits two blocks with its padding; 120 needs a third. The Chinese row is six bytes of
// UTF-8, so this source must be compiled with UTF-8 literals for its digest to match.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Md5Digest,
    ::testing::Values(DigestCase{"x55", std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
                      DigestCase{"x56", std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
                      DigestCase{"x63", std::string(63, 'x'), "7dc2ca208106a2f703567bdff99d8981"},
                      DigestCase{"x64", std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
                      DigestCase{"x65", std::string(65, 'x'), "1bc932052302d074bdec39795fe00cf6"},
                      DigestCase{"x119", std::string(119, 'x'), "ab347a5f68c8a443cfcddc633f12c24f"},
                      DigestCase{"x120", std::string(120, 'x'), "fb98667f98096de92620b64f46e1c5b5"},
                      DigestCase{"x1000", std::string(1000, 'x'), "398533d48111e9f664b1f64cb10c4b63"},
                      DigestCase{"chinese", "密码", "a8105204604a0b11e916f3879aae3b0b"}),
    test::CaseName());

}  // namespace
}  // namespace kitbay
