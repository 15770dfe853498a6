/*
 * Checks when win32_file_path rewrites a path into the extended form that lifts the usual Windows
 * length limit. Windows does not tidy extended paths itself, so slashes, "." and ".." must be
 * resolved before the prefix goes on.
 */
#include "server/system/file_path_win32.h"

#include <gtest/gtest.h>

#include <string>

namespace kitbay::test {
namespace {

// 302 characters, more than the 260 of MAX_PATH, so each path built on it counts as long.
const std::wstring deep = std::wstring(100, L'a') + L"\\" + std::wstring(100, L'b') + L"\\" + std::wstring(100, L'c');

TEST(Win32FilePath, AShortPathIsGivenAsItIs) {
    EXPECT_TRUE(win32_file_path(std::string("C:/Kitbay/data/../data/app_data.json")) ==
                L"C:/Kitbay/data/../data/app_data.json");
}

TEST(Win32FilePath, ALongPathIsMadeFullInTheExtendedForm) {
    const std::string utf8 = "C:/安装包/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/./x/../" +
                             std::string(100, 'c') + "/setup.exe";
    EXPECT_TRUE(win32_file_path(utf8) == L"\\\\?\\C:\\安装包\\" + deep + L"\\setup.exe");
}

TEST(Win32FilePath, ALongPathOnAShareTakesTheUncForm) {
    EXPECT_TRUE(win32_file_path(std::filesystem::path(L"\\\\nas\\software\\" + deep)) ==
                L"\\\\?\\UNC\\nas\\software\\" + deep);
}

// A second prefix would make the path invalid.
TEST(Win32FilePath, AnExtendedPathStaysAsItIs) {
    const std::wstring extended = L"\\\\?\\C:\\" + deep;
    EXPECT_TRUE(win32_file_path(std::filesystem::path(extended)) == extended);
}

}  // namespace
}  // namespace kitbay::test
