/*
 * Checks trimming of Unicode white space at both ends of UTF-8 text, and counting of code points.
 * Much of the table is malformed input: trimming must neither mistake broken bytes for a space nor
 * cut into them, and must still remove real spaces around them.
 */
#include "server/text/unicode_text.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace kitbay {
namespace {

struct TrimCase : test::CaseRow {
    const char* input;
    const char* trimmed;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

// Among the malformed rows, C0 A0 would decode to U+0020 and F0 83 80 80 to U+3000 if overlong
// forms were accepted, so a decoder that skips that check would trim them. From the end, a
// sequence has to be recognised backwards: in "bob\x80\xE3\x80\x80" the last three bytes are an
// ideographic space and go, while the stray 80 before them stays and stops the trimming.
class UnicodeTrim : public ::testing::TestWithParam<TrimCase> {};

// Well-formed characters can stay as well: U+200B has no width but is not white space in Unicode.
TEST_P(UnicodeTrim, RemovesWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(trim_unicode_space(GetParam().input), GetParam().trimmed);
}

// Literals are split before "bob" and "5" because a hex escape takes in every hex digit that
// follows, and b is one.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnicodeTrim,
    ::testing::Values(TrimCase{"AsciiSpaces", "  bob ", "bob"},
                      TrimCase{"TabsAndLineBreaks", "\t\r\nbob\n", "bob"},
                      TrimCase{"IdeographicSpace", "\xE3\x80\x80" "bob" "\xE3\x80\x80", "bob"},
                      TrimCase{"NoBreakSpaces", "\xC2\xA0" "bob" "\xE2\x80\xAF", "bob"},
                      TrimCase{"EmSpaceAndLineSeparator", "\xE2\x80\x83" "bob" "\xE2\x80\xA8", "bob"},
                      TrimCase{"InsideStays", "b o\xE3\x80\x80" "b", "b o\xE3\x80\x80" "b"},
                      TrimCase{"ChineseName", "  张三\xE3\x80\x80", "张三"},
                      TrimCase{"OnlySpaces", "\xE3\x80\x80 \xE3\x80\x80", ""},
                      TrimCase{"Empty", "", ""},
                      TrimCase{"ZeroWidthSpaceIsNotWhiteSpace", "\xE2\x80\x8B" "bob", "\xE2\x80\x8B" "bob"},
                      TrimCase{"CutSequenceAtTheEnd", "bob\xE3\x80", "bob\xE3\x80"},
                      TrimCase{"CutSequenceAtTheStart", "\xE3\x80" "bob", "\xE3\x80" "bob"},
                      // Malformed sequences are not white space, whatever they would decode to.
                      TrimCase{"OverlongTwoByteSpace", "\xC0\xA0" "5", "\xC0\xA0" "5"},
                      TrimCase{"OverlongThreeByteSpace", "\xE0\x80\xA0" "5", "\xE0\x80\xA0" "5"},
                      TrimCase{"OverlongFourByteSpace", "\xF0\x80\x80\xA0" "5", "\xF0\x80\x80\xA0" "5"},
                      TrimCase{"OverlongSpaceAtTheEnd", "5\xC0\xA0", "5\xC0\xA0"},
                      TrimCase{"OverlongIdeographicSpace", "\xF0\x83\x80\x80" "bob", "\xF0\x83\x80\x80" "bob"},
                      TrimCase{"SurrogateStopsAfterTheSpacesBeforeIt", "  \xED\xA0\x80 bob ", "\xED\xA0\x80 bob"},
                      TrimCase{"SurrogateAtTheEnd", "bob\xED\xBF\xBF", "bob\xED\xBF\xBF"},
                      TrimCase{"BeyondU10FFFF", "\xF4\x90\x80\x80" "bob", "\xF4\x90\x80\x80" "bob"},
                      TrimCase{"LeadByteBeyondF4", "\xF5\x80\x80\x80" "bob", "\xF5\x80\x80\x80" "bob"},
                      TrimCase{"StrayContinuationBytes", "\xA0" "bob" "\xA0", "\xA0" "bob" "\xA0"},
                      TrimCase{"StrayContinuationInsideSpaces", " bob\x80 ", "bob\x80"},
                      TrimCase{"LongRunOfContinuationBytes", "bob\x80\x80\x80\x80\x80 ", "bob\x80\x80\x80\x80\x80"},
                      TrimCase{"SpaceAfterAStrayByteIsTrimmed", "bob\x80\xE3\x80\x80", "bob\x80"},
                      TrimCase{"LargestCodePointIsNotSpace", "\xF4\x8F\xBF\xBF ", "\xF4\x8F\xBF\xBF"}),
    test::CaseName());

// The four Chinese characters take twelve bytes and count as 4; the last string has five bytes and
// counts as 2.
TEST(UnicodeCount, CountsCodePointsNotBytes) {
    EXPECT_EQ(count_code_points(""), 0u);
    EXPECT_EQ(count_code_points("abc"), 3u);
    EXPECT_EQ(count_code_points("密码很长"), 4u);
    EXPECT_EQ(count_code_points("a\xF0\x9F\x94\x91"), 2u);  // a key emoji: four bytes, one character
}

}  // namespace
}  // namespace kitbay
