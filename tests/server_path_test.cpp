/*
 * Runs join_path over a table of folders and names, each row as a test of its own that compares
 * the whole joined string. The path style is passed in with the row, so both styles are checked
 * whatever system runs the tests.
 */
#include "server/text/server_path.h"

#include <gtest/gtest.h>

#include <string>

#include "support/case_names.h"

namespace kitbay {
namespace {

// An aggregate with a base: a row's first string initializes CaseRow and the other four fill these
// fields in order, so reordering the fields changes what each row means.
struct JoinCase : test::CaseRow {
    PathStyle style;
    std::string folder;
    std::string name;
    std::string expected;
};

class JoinPath : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinPath, AddsOneSeparatorOnlyWhereNeeded) {
    const JoinCase& row = GetParam();
    EXPECT_EQ(join_path(row.folder, row.name, row.style), row.expected);
}

constexpr PathStyle windows = PathStyle::windows;
constexpr PathStyle posix = PathStyle::posix;

// On Windows either slash at the end counts as a separator, but an added one is a backslash:
// "C:/Soft" gives "C:/Soft\a.exe". "D:" gets none, since "D:\a.exe" would mean the drive's root,
// not its current folder. Under posix both "\" and "D:" are plain characters, so a "/" follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinPath,
    ::testing::Values(JoinCase{"windows_folder", windows, "C:\\Soft", "a.exe", "C:\\Soft\\a.exe"},
                      JoinCase{"windows_trailing_backslash", windows, "C:\\Soft\\", "a.exe", "C:\\Soft\\a.exe"},
                      JoinCase{"windows_trailing_slash", windows, "C:/Soft/", "a.exe", "C:/Soft/a.exe"},
                      JoinCase{"windows_slashes_kept", windows, "C:/Soft", "a.exe", "C:/Soft\\a.exe"},
                      JoinCase{"windows_bare_drive", windows, "D:", "a.exe", "D:a.exe"},
                      JoinCase{"windows_drive_root", windows, "D:\\", "a.exe", "D:\\a.exe"},
                      JoinCase{"windows_share", windows, "\\\\pc\\share", "a.exe", "\\\\pc\\share\\a.exe"},
                      JoinCase{"posix_folder", posix, "/srv/soft", "a.deb", "/srv/soft/a.deb"},
                      JoinCase{"posix_trailing_slash", posix, "/srv/soft/", "a.deb", "/srv/soft/a.deb"},
                      JoinCase{"posix_root", posix, "/", "srv", "/srv"},
                      JoinCase{"posix_backslash_is_a_character", posix, "/srv/a\\", "b", "/srv/a\\/b"},
                      JoinCase{"posix_drive_like_name", posix, "D:", "b", "D:/b"}),
    test::CaseName());

}  // namespace
}  // namespace kitbay
