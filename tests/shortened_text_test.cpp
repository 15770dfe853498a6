/*
 * Checks two ways of shortening text against exact expected results. One limit counts characters
 * and adds the mark after them; the other counts bytes and fits the mark inside. The rows stand on
 * both sides of each limit and lay three- and four-byte characters across it, so a character cut
 * in half fails.
 */
#include "server/text/shortened_text.h"

#include <gtest/gtest.h>

#include <string>

#include "accounts/operation_recorder.h"
#include "support/case_names.h"

namespace kitbay {
namespace {

const std::string mark = "…";
const std::string key = "\xF0\x9F\x94\x91";  // a key emoji: four bytes, one character

std::string times(std::size_t count, const std::string& piece) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// `kept` is the whole result, mark included. For a text within its limit it equals `text`, so a
// needless mark fails too.
struct CutCase : test::CaseRow {
    std::string text;
    std::string kept;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CutCase.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class LoggedName : public ::testing::TestWithParam<CutCase> {};

TEST_P(LoggedName, KeepsTheFirst64CharactersThenTheMark) {
    EXPECT_EQ(logged_name(GetParam().text), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoggedName,
    ::testing::Values(CutCase{"empty", "", ""},
                      CutCase{"short_ascii", "li", "li"},
                      CutCase{"ascii_of_64", times(64, "a"), times(64, "a")},
                      CutCase{"ascii_of_65", times(65, "a"), times(64, "a") + mark},
                      CutCase{"long_ascii", times(5000, "a"), times(64, "a") + mark},
                      // Characters, not bytes: 64 Chinese characters are 192 bytes and stay whole.
                      CutCase{"chinese_of_64", times(64, "张"), times(64, "张")},
                      CutCase{"chinese_of_65", times(65, "张"), times(64, "张") + mark},
                      CutCase{"four_byte_character_is_the_64th", times(63, "a") + key + "b",
                              times(63, "a") + key + mark},
                      CutCase{"four_byte_character_is_the_65th", times(64, "a") + key, times(64, "a") + mark},
                      CutCase{"mixed_of_64", times(32, "张") + times(31, "a") + key,
                              times(32, "张") + times(31, "a") + key},
                      // Bytes that begin no character count one each, so the cut still ends.
                      CutCase{"stray_bytes", times(70, "\xFF"), times(64, "\xFF") + mark}),
    test::CaseName());

class LoggedDetail : public ::testing::TestWithParam<CutCase> {};

TEST_P(LoggedDetail, KeepsAtMostAKibibyteMarkIncluded) {
    const std::string cut = shortened_to_bytes(GetParam().text, 1024);
    EXPECT_EQ(cut, GetParam().kept);
    // Checks the rows as well: an expected text written too long would pass the comparison above.
    EXPECT_LE(cut.size(), 1024u);
}

// The mark takes three bytes, so a cut text has room for 1021. There 340 Chinese characters take
// 1020, and the mark makes 1023. A four-byte character after 1017 letters ends at 1021 exactly and
// stays, for 1024 in all; after 1020 letters it would end at 1024 and is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoggedDetail,
    ::testing::Values(CutCase{"empty", "", ""},
                      CutCase{"ascii_of_1024", times(1024, "a"), times(1024, "a")},
                      CutCase{"ascii_of_1025", times(1025, "a"), times(1021, "a") + mark},
                      // 342 Chinese characters are 1026 bytes; 341 with the mark would be 1026 too.
                      CutCase{"chinese_across_the_cut", times(342, "张"), times(340, "张") + mark},
                      CutCase{"four_byte_character_across_the_cut", times(1020, "a") + key + "b",
                              times(1020, "a") + mark},
                      CutCase{"four_byte_character_ending_at_the_room", times(1017, "a") + key + "bcde",
                              times(1017, "a") + key + mark}),
    test::CaseName());

}  // namespace
}  // namespace kitbay
