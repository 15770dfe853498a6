/*
 * Runs a table of paths through parent_path and parent_entry_path, in Windows and in POSIX style,
 * and compares both results. The first gives a plain string in every case; the second gives an
 * optional that is empty when there is no parent entry. Where a row expects an entry, its path
 * equals the expected parent, so the two functions are held to agree. The style is passed in each
 * call, so one build checks both tables.
 */
#include "catalogue/files/parent_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/case_names.h"

namespace kitbay {
namespace {

// A row's first string fills the CaseRow base by brace elision, so the fields must keep the order
// the rows use.
struct ParentCase : test::CaseRow {
    PathStyle style;
    std::string current;
    std::string parent;
    std::optional<std::string> entry;  // the parent entry's path, when there is one
};

class ParentPath : public ::testing::TestWithParam<ParentCase> {};

TEST_P(ParentPath, LeadsOneLevelUp) {
    const ParentCase& row = GetParam();
    EXPECT_EQ(parent_path(row.current, row.style), row.parent);
    EXPECT_EQ(parent_entry_path(row.current, row.style), row.entry);
}

constexpr PathStyle windows = PathStyle::windows;
constexpr PathStyle posix = PathStyle::posix;
const std::nullopt_t none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Windows, ParentPath,
    ::testing::Values(
        ParentCase{"folder_on_drive", windows, "C:\\Program Files", "C:\\", "C:\\"},
        ParentCase{"trailing_backslash", windows, "C:\\Program Files\\App\\", "C:\\Program Files", "C:\\Program Files"},
        ParentCase{"many_trailing_backslashes", windows, "C:\\Soft\\Tools\\\\\\", "C:\\Soft", "C:\\Soft"},
        ParentCase{"drive_root", windows, "C:\\", "C:", none},
        ParentCase{"bare_drive", windows, "D:", "D:", none},
        ParentCase{"drive_relative", windows, "D:tools", "D:", none},
        ParentCase{"relative_name", windows, "tools", "", none},
        ParentCase{"relative_two_levels", windows, "tools\\x64", "tools", "tools"},
        ParentCase{"one_letter_relative_parent", windows, "a\\b", "a", none},
        ParentCase{"slashes", windows, "C:/Users/Public", "C:/Users", "C:/Users"},
        ParentCase{"trailing_slash_kept", windows, "C:/Users/", "C:/Users", "C:/Users"},
        ParentCase{"drive_root_with_slash", windows, "C:/", "C:/", "C:/"},
        ParentCase{"separators_between_kept_once", windows, "C:\\a\\\\b", "C:\\a", "C:\\a"},
        ParentCase{"mixed_separators", windows, "C:\\a/b\\c", "C:\\a/b", "C:\\a/b"},
        ParentCase{"share_root", windows, "\\\\pc\\soft", "\\\\pc\\soft", "\\\\pc\\soft"},
        ParentCase{"share_root_trailing", windows, "\\\\pc\\soft\\", "\\\\pc\\soft", "\\\\pc\\soft"},
        ParentCase{"share_folder", windows, "\\\\pc\\soft\\tools", "\\\\pc\\soft\\", "\\\\pc\\soft\\"},
        ParentCase{"share_deeper", windows, "\\\\pc\\soft\\tools\\x64", "\\\\pc\\soft\\tools", "\\\\pc\\soft\\tools"},
        ParentCase{"server_without_share", windows, "\\\\pc", "\\\\", none},
        ParentCase{"backslashes_only", windows, "\\\\\\", "", none},
        ParentCase{"chinese_names", windows, "D:\\软件\\工具", "D:\\软件", "D:\\软件"},
        ParentCase{"empty", windows, "", "", none}),
    test::CaseName());

// POSIX style splits at the forward slash alone, so /srv/a\b is the name a\b in /srv. The root is
// its own parent but has no entry, which ends a climb there.
INSTANTIATE_TEST_SUITE_P(
    Posix, ParentPath,
    ::testing::Values(ParentCase{"folder", posix, "/srv/a", "/srv", "/srv"},
                      ParentCase{"top_folder", posix, "/srv", "/", "/"},
                      ParentCase{"trailing_slashes", posix, "/srv/a//", "/srv", "/srv"},
                      ParentCase{"root", posix, "/", "/", none},
                      ParentCase{"root_of_slashes", posix, "///", "/", none},
                      ParentCase{"doubled_separator", posix, "/srv//a", "/srv", "/srv"},
                      ParentCase{"backslash_is_a_character", posix, "/srv/a\\b", "/srv", "/srv"},
                      ParentCase{"relative_name", posix, "tools", "", none},
                      ParentCase{"relative_two_levels", posix, "tools/x", "tools", "tools"},
                      ParentCase{"empty", posix, "", "", none}),
    test::CaseName());

}  // namespace
}  // namespace kitbay
