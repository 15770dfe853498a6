#include "accounts/unicode_text.h"

#include <gtest/gtest.h>

namespace kitbay {
namespace {

struct TrimCase {
    const char* input;
    const char* trimmed;
};

class UnicodeTrim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(UnicodeTrim, RemovesWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(trim_unicode_space(GetParam().input), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnicodeTrim,
    ::testing::Values(TrimCase{"  bob ", "bob"}, TrimCase{"\t\r\nbob\n", "bob"},
                      TrimCase{"\xE3\x80\x80" "bob" "\xE3\x80\x80", "bob"},     // ideographic space
                      TrimCase{"\xC2\xA0" "bob" "\xE2\x80\xAF", "bob"},         // no-break spaces
                      TrimCase{"\xE2\x80\x83" "bob" "\xE2\x80\xA8", "bob"},     // em space, line separator
                      TrimCase{"b o\xE3\x80\x80" "b", "b o\xE3\x80\x80" "b"},   // inside stays
                      TrimCase{"  张三\xE3\x80\x80", "张三"},
                      TrimCase{"\xE3\x80\x80 \xE3\x80\x80", ""}, TrimCase{"", ""},
                      TrimCase{"\xE2\x80\x8B" "bob", "\xE2\x80\x8B" "bob"},     // zero-width space is not white space
                      TrimCase{"bob\xE3\x80", "bob\xE3\x80"}));                 // a cut sequence stops trimming

TEST(UnicodeCount, CountsCodePointsNotBytes) {
    EXPECT_EQ(count_code_points(""), 0u);
    EXPECT_EQ(count_code_points("abc"), 3u);
    EXPECT_EQ(count_code_points("密码很长"), 4u);
    EXPECT_EQ(count_code_points("a\xF0\x9F\x94\x91"), 2u);  // a key emoji: four bytes, one character
}

}  // namespace
}  // namespace kitbay
