// The ASCII rules shared by the parsers: what each trimming takes away, that
// only ASCII letters change case, and the two ways of writing hex digits.
#include "server/text/ascii_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/case_names.h"

namespace kitbay::test {
namespace {

// Runs the trimming functions over a table of rows, each giving one input and what either function
// must leave of it, and checks case and hex handling in plain tests. Each row becomes a test of
// its own, labelled through its CaseRow base.
struct TrimCase : CaseRow {
    std::string input;
    std::string ows_trimmed;
    std::string space_trimmed;
};

class AsciiTrim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(AsciiTrim, BlanksAndTabsOrAllCSpaceAtBothEndsOnly) {
    EXPECT_EQ(trim_ows(GetParam().input), GetParam().ows_trimmed);
    EXPECT_EQ(trim_ascii_space(GetParam().input), GetParam().space_trimmed);
}

// The line-break row tells the two functions apart: trim_ows returns it whole, trim_ascii_space
// leaves "a". The no-break space literal is split before "a" because a hex escape would take that
// letter as a further digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, AsciiTrim,
    ::testing::Values(TrimCase{{"blanks_and_tabs"}, " \t a b \t ", "a b", "a b"},
                      TrimCase{{"line_breaks_only_for_c_space"}, "\r\n\v\fa\r\n", "\r\n\v\fa\r\n", "a"},
                      TrimCase{{"all_white"}, " \t ", "", ""},
                      TrimCase{{"no_break_space_is_not_ascii"}, "\xC2\xA0" "a", "\xC2\xA0" "a", "\xC2\xA0" "a"},
                      TrimCase{{"empty"}, "", "", ""}),
    CaseName());

TEST(AsciiCase, OnlyAsciiLettersChange) {
    // The signs @ [ ` { border A-Z and a-z in ASCII, so a range bound off by one would change one
    // of them.
    EXPECT_EQ(lower_case_ascii("Setup.EXE @[`{"), "setup.exe @[`{");
    EXPECT_EQ(lower_case_ascii("软件ÄÖ.ZIP"), "软件ÄÖ.zip");
    EXPECT_TRUE(equals_ignoring_ascii_case("Application/JSON", "application/json"));
    EXPECT_FALSE(equals_ignoring_ascii_case("bytes", "byte"));
    EXPECT_FALSE(equals_ignoring_ascii_case("ÄB", "äb"));
}

TEST(AsciiHex, DigitValuesOfEitherCaseAndBothSpellings) {
    const std::string digits = "0123456789abcdefABCDEF";
    const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(hex_digit_value(digits[i]), values[i]) << digits[i];
    // The length 9 keeps the final NUL, which building from the bare literal would drop.
    for (char other : std::string("gG/:@`% \0", 9)) EXPECT_EQ(hex_digit_value(other), -1) << int(other);

    std::string lower, upper;
    // 0x00 and 0x0F show that leading zeros are kept, two digits a byte.
    for (unsigned char byte : {0x00, 0x0F, 0xA5, 0xFF}) {
        append_lower_hex(lower, byte);
        append_upper_hex(upper, byte);
    }
    EXPECT_EQ(lower, "000fa5ff");
    EXPECT_EQ(upper, "000FA5FF");
}

}  // namespace
}  // namespace kitbay::test
