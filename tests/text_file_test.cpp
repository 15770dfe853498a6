/*
 * Covers the conversions between text as a page holds it, with line feeds, and as it lies on disk,
 * with CR LF. text_for_disk and text_from_disk are inverses for text without carriage returns, and
 * both keep a byte order mark. imported_text instead drops a leading mark and leaves line ends
 * alone. Both functions that read bytes throw on malformed UTF-8.
 */
#include "catalogue/data_files/text_file.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/case_names.h"

namespace kitbay {
namespace {

struct DiskCase : test::CaseRow {
    std::string page_text;
    std::string on_disk;
};

class TextForDisk : public ::testing::TestWithParam<DiskCase> {};

TEST_P(TextForDisk, StoresEveryLineFeedAsCrLf) {
    EXPECT_EQ(text_for_disk(GetParam().page_text), GetParam().on_disk);
}

// Each LF gains a CR even when one already stands before it: "a\r\nb" becomes "a\r\r\nb". A lone
// CR is not a line break in this direction and stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextForDisk,
    ::testing::Values(DiskCase{"empty", "", ""}, DiskCase{"no_line_break", "abc", "abc"},
                      DiskCase{"line_feeds", "a\nb\n", "a\r\nb\r\n"},
                      DiskCase{"cr_lf_sent_gains_a_cr", "a\r\nb", "a\r\r\nb"},
                      DiskCase{"lone_cr_kept", "a\rb", "a\rb"},
                      DiskCase{"chinese_and_bom_kept", "\xEF\xBB\xBF中文\n", "\xEF\xBB\xBF中文\r\n"}),
    test::CaseName());

struct PageCase : test::CaseRow {
    std::string on_disk;
    std::string page_text;
};

class TextFromDisk : public ::testing::TestWithParam<PageCase> {};

TEST_P(TextFromDisk, GivesLineFeedsAndKeepsTheByteOrderMark) {
    EXPECT_EQ(text_from_disk(GetParam().on_disk), GetParam().page_text);
}

// CR LF counts as one line break and a CR on its own as another. So "a\r\r\nb" reads as a CR
// followed by CR LF and gives two line feeds. Text saved with a CR LF therefore comes back with an
// extra line.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFromDisk,
    ::testing::Values(PageCase{"empty", "", ""}, PageCase{"cr_lf", "a\r\nb\r\n", "a\nb\n"},
                      PageCase{"lone_cr", "a\rb\r", "a\nb\n"}, PageCase{"lone_lf", "a\nb", "a\nb"},
                      PageCase{"cr_cr_lf", "a\r\r\nb", "a\n\nb"},
                      PageCase{"bom_kept", "\xEF\xBB\xBF{}\r\n", "\xEF\xBB\xBF{}\n"}),
    test::CaseName());

// The condition matters: a carriage return in the page text would come back as a line feed.
TEST(TextFile, StoredTextWithoutCarriageReturnsComesBackUnchanged) {
    const std::string text = "{\n  \"software\": []\n}\n中文\n";
    EXPECT_EQ(text_from_disk(text_for_disk(text)), text);
}

struct ImportCase : test::CaseRow {
    std::string bytes;
    std::string text;
};

class ImportedText : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportedText, DropsTheByteOrderMarkOnly) { EXPECT_EQ(imported_text(GetParam().bytes), GetParam().text); }

// Only a mark at the very start is dropped; the same three bytes after "a" are kept as text.
INSTANTIATE_TEST_SUITE_P(Cases, ImportedText,
                         ::testing::Values(ImportCase{"empty", "", ""}, ImportCase{"bom_only", "\xEF\xBB\xBF", ""},
                                           ImportCase{"bom_dropped", "\xEF\xBB\xBF[1]\r\n", "[1]\r\n"},
                                           ImportCase{"line_ends_as_they_are", "a\r\nb\rc\n", "a\r\nb\rc\n"},
                                           ImportCase{"second_bom_kept", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"}),
                         test::CaseName());

struct MalformedCase : test::CaseRow {
    std::string bytes;
};

class NotUtf8 : public ::testing::TestWithParam<MalformedCase> {};

// The same bytes go through both readers, so neither path may pass malformed text on or quietly
// repair it.
TEST_P(NotUtf8, FailsBothWays) {
    EXPECT_THROW(text_from_disk(GetParam().bytes), std::runtime_error);
    EXPECT_THROW(imported_text(GetParam().bytes), std::runtime_error);
}

// D6 announces a two-byte sequence but D0 cannot continue it, 80 continues nothing, E4 B8 lacks
// its third byte, and FF occurs nowhere in UTF-8.
INSTANTIATE_TEST_SUITE_P(Cases, NotUtf8,
                         ::testing::Values(MalformedCase{"gbk_bytes", "\xD6\xD0\xCE\xC4"},
                                           MalformedCase{"stray_continuation", "a\x80"},
                                           MalformedCase{"cut_off_sequence", "\xE4\xB8"},
                                           MalformedCase{"utf16_bom", "\xFF\xFE"}),
                         test::CaseName());

}  // namespace
}  // namespace kitbay
