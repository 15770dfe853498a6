// A file's lines read from its end a block at a time: every row is read with
// blocks of many sizes, so its lines and breaks fall across block boundaries
// at every place, and what a row gives must not depend on where they fall.
#include "server/files/lines_from_end.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "server/system/utf8_path.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;

struct LinesCase : test::CaseRow {
    std::string bytes;
    // Longest line given, in bytes and without its break: with a bound of 5, "12345\r\n" is kept
    // and "123456\n" is skipped.
    std::size_t max_line;
    std::vector<std::string> lines;  // last first
    // How many lines were skipped for their length; rows without such a line leave it at 0.
    std::uint64_t too_long = 0;
};

class LinesFromEndRead : public ::testing::TestWithParam<LinesCase> {
protected:
    // The non-ASCII folder name also takes every open through the UTF-8 path conversion.
    test::TempDir folder{"kitbay-行-测试"};
};

TEST_P(LinesFromEndRead, GivesTheLinesLastFirstWhateverTheBlockSize) {
    const LinesCase& row = GetParam();
    const fs::path path = folder.path() / "lines.jsonl";
    test::write_file(path, row.bytes);
    // Blocks of one byte part every \r from its \n and cut through each Chinese character; 65536
    // holds any row's file in a single block.
    for (std::size_t block : {1, 2, 3, 5, 8, 13, 64, 65536}) {
        // Opened anew for each size, so no run depends on what the one before left in the file
        // object.
        std::optional<OpenFile> file = OpenFile::open_regular(path_to_utf8(path));
        ASSERT_TRUE(file);
        LinesFromEnd reader(*file, file->size(), row.max_line, block);
        std::vector<std::string> lines;
        std::string_view line;
        while (reader.previous(line)) lines.emplace_back(line);
        EXPECT_EQ(lines, row.lines) << "blocks of " << block;
        // Checked after the loop has reached the start of the file, when every over-long line has
        // been passed.
        EXPECT_EQ(reader.too_long(), row.too_long) << "blocks of " << block;
        EXPECT_FALSE(reader.previous(line)) << "the first line is the last given";
    }
}

// Five times the bound of 8 used with it, so with small blocks the skipping has to carry on over
// several reads.
const std::string long_line(40, 'x');

// A break ends a line and does not start another: "alpha\n" is one line, but a second break at the
// end adds an empty one, so "alpha\n\nbeta\n\n" gives "", beta, "", alpha. A \r is dropped only
// right before \n. Skipping an over-long line must not cost its neighbours, even where two such
// lines touch or one has no break.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinesFromEndRead,
    ::testing::Values(
        LinesCase{{"empty_file"}, "", 16, {}},
        LinesCase{{"one_line"}, "alpha\n", 16, {"alpha"}},
        LinesCase{{"several_lines"}, "alpha\nbeta gamma\ndelta\n", 16, {"delta", "beta gamma", "alpha"}},
        LinesCase{{"last_line_without_a_break"}, "alpha\nbeta", 16, {"beta", "alpha"}},
        LinesCase{{"only_a_line_without_a_break"}, "alpha", 16, {"alpha"}},
        LinesCase{{"a_break_more_is_an_empty_line"}, "alpha\n\nbeta\n\n", 16, {"", "beta", "", "alpha"}},
        LinesCase{{"only_a_break"}, "\n", 16, {""}},
        LinesCase{{"crlf_breaks"}, "alpha\r\nbeta\r\n", 16, {"beta", "alpha"}},
        LinesCase{{"crlf_last_line_without_a_break"}, "alpha\r\nbeta", 16, {"beta", "alpha"}},
        LinesCase{{"mixed_breaks"}, "alpha\nbeta\r\ngamma\n", 16, {"gamma", "beta", "alpha"}},
        LinesCase{{"a_cr_inside_a_line_stays"}, "al\rpha\n", 16, {"al\rpha"}},
        LinesCase{{"utf8_kept_whole"}, "登录成功\n下载\n", 16, {"下载", "登录成功"}},
        LinesCase{{"line_of_the_bound_kept"}, "12345\n", 5, {"12345"}},
        LinesCase{{"crlf_line_of_the_bound_kept"}, "12345\r\n", 5, {"12345"}},
        LinesCase{{"line_a_byte_over_the_bound"}, "ok\n123456\nfine\n", 5, {"fine", "ok"}, 1},
        LinesCase{{"over_long_line_followed_by_good_lines"}, "first\n" + long_line + "\nsecond\nthird\n", 8,
                  {"third", "second", "first"}, 1},
        LinesCase{{"over_long_first_line"}, long_line + "\nsecond\n", 8, {"second"}, 1},
        LinesCase{{"over_long_last_line_without_a_break"}, "first\n" + long_line, 8, {"first"}, 1},
        LinesCase{{"over_long_crlf_line"}, "first\r\n" + long_line + "\r\nsecond\r\n", 8, {"second", "first"}, 1},
        LinesCase{{"over_long_lines_back_to_back"}, "a\n" + long_line + "\n" + long_line + "\nb\n", 8, {"b", "a"}, 2},
        LinesCase{{"only_an_over_long_line"}, long_line, 8, {}, 1}),
    test::CaseName());

// The reader is told 111 bytes where the file has 11, as if it had shrunk after its size was
// taken. It must throw: returning false would look just like a file with no lines left.
TEST(LinesFromEnd, AFileThatNoLongerHoldsItsSizeCannotBeRead) {
    test::TempDir folder;
    const fs::path path = folder.path() / "lines.jsonl";
    test::write_file(path, "alpha\nbeta\n");
    std::optional<OpenFile> file = OpenFile::open_regular(path_to_utf8(path));
    ASSERT_TRUE(file);
    LinesFromEnd reader(*file, file->size() + 100, 16, 4);
    std::string_view line;
    EXPECT_THROW(reader.previous(line), std::runtime_error);
}

}  // namespace
}  // namespace kitbay
