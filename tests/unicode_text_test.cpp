#include "accounts/unicode_text.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace kitbay {
namespace {

struct TrimCase : test::CaseRow {
    const char* input;
    const char* trimmed;
};

class UnicodeTrim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(UnicodeTrim, RemovesWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(trim_unicode_space(GetParam().input), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnicodeTrim,
    ::testing::Values(TrimCase{"ascii_spaces", "  bob ", "bob"},
                      TrimCase{"control_white_space", "\t\r\nbob\n", "bob"},
                      TrimCase{"ideographic_space", "\xE3\x80\x80" "bob" "\xE3\x80\x80", "bob"},
                      TrimCase{"no_break_spaces", "\xC2\xA0" "bob" "\xE2\x80\xAF", "bob"},
                      TrimCase{"em_space_line_separator", "\xE2\x80\x83" "bob" "\xE2\x80\xA8", "bob"},
                      TrimCase{"inside_kept", "b o\xE3\x80\x80" "b", "b o\xE3\x80\x80" "b"},
                      TrimCase{"chinese_name", "  张三\xE3\x80\x80", "张三"},
                      TrimCase{"only_white_space", "\xE3\x80\x80 \xE3\x80\x80", ""},
                      TrimCase{"empty", "", ""},
                      // Zero-width space is not white space.
                      TrimCase{"zero_width_space", "\xE2\x80\x8B" "bob", "\xE2\x80\x8B" "bob"},
                      // A cut sequence stops trimming.
                      TrimCase{"cut_sequence", "bob\xE3\x80", "bob\xE3\x80"}),
    test::CaseName());

TEST(UnicodeCount, CountsCodePointsNotBytes) {
    EXPECT_EQ(count_code_points(""), 0u);
    EXPECT_EQ(count_code_points("abc"), 3u);
    EXPECT_EQ(count_code_points("密码很长"), 4u);
    EXPECT_EQ(count_code_points("a\xF0\x9F\x94\x91"), 2u);  // a key emoji: four bytes, one character
}

}  // namespace
}  // namespace kitbay
