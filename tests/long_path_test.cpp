/*
 * Checks at which length, and for which kinds of path, extended_length_path() puts the extended
 * prefix in front. Each row gives a path and how its start changes.
 */
#include "server/text/long_path.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace kitbay::test {
namespace {

// A path of exactly `length` characters: `start`, a folder of x's, then "\setup.exe".
std::wstring full_path(std::wstring start, std::size_t length) {
    // back() needs a start that is not empty.
    if (start.back() != L'\\') start += L'\\';
    // The 10 is the length of "\setup.exe". From "C:\" and 247 come 3 + 234 + 10 characters; a
    // length below start plus 10 would wrap around.
    return start + std::wstring(length - start.size() - 10, L'x') + L"\\setup.exe";
}

struct LongPathCase : CaseRow {
    std::wstring given;
    std::wstring prefix;  // put before the given path, its own start dropped as `dropped` says
    std::size_t dropped = 0;
};

class ExtendedLengthPath : public ::testing::TestWithParam<LongPathCase> {};

TEST_P(ExtendedLengthPath, IsMadeForLongPathsOnDrivesAndSharesOnly) {
    const LongPathCase& c = GetParam();
    // For a share the two leading backslashes are dropped, so "\\nas\software" becomes
    // "\\?\UNC\nas\software"; an empty prefix with nothing dropped expects the path unchanged.
    EXPECT_TRUE(extended_length_path(c.given) == c.prefix + c.given.substr(c.dropped));
}

// The 247 and 248 rows pin the switch to one character.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExtendedLengthPath,
    ::testing::Values(
        LongPathCase{{"short_drive_path_as_it_is"}, L"C:\\Kitbay\\data\\app_data.json", L""},
        LongPathCase{{"a_folder_of_247_as_it_is"}, full_path(L"C:\\", 247), L""},
        LongPathCase{{"a_folder_of_248_extended"}, full_path(L"C:\\", 248), L"\\\\?\\"},
        LongPathCase{{"long_drive_path_extended"}, full_path(L"D:\\安装包", 300), L"\\\\?\\"},
        LongPathCase{{"lower_case_drive_extended"}, full_path(L"d:\\", 300), L"\\\\?\\"},
        LongPathCase{{"long_share_path_in_unc_form"}, full_path(L"\\\\nas\\software", 300), L"\\\\?\\UNC\\", 2},
        LongPathCase{{"extended_already_as_it_is"}, full_path(L"\\\\?\\C:\\", 300), L""},
        LongPathCase{{"extended_share_as_it_is"}, full_path(L"\\\\?\\UNC\\nas\\software", 300), L""},
        LongPathCase{{"device_path_as_it_is"}, full_path(L"\\\\.\\C:\\", 300), L""},
        LongPathCase{{"rooted_without_drive_as_it_is"}, full_path(L"\\", 300), L""},
        LongPathCase{{"relative_as_it_is"}, full_path(L"tools", 300), L""}),
    CaseName());

}  // namespace
}  // namespace kitbay::test
