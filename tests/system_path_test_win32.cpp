#include "server/system/system_path.h"

#include <gtest/gtest.h>

#include <string>

namespace kitbay::test {
namespace {

const std::wstring deep = std::wstring(100, L'a') + L"\\" + std::wstring(100, L'b') + L"\\" + std::wstring(100, L'c');

// The C runtime hands this on to Win32 as it is: the plain form would stop at 260 characters.
TEST(SystemPath, ALongPathIsHandedToTheRuntimeInTheExtendedForm) {
    const std::filesystem::path data_file(L"C:\\Kitbay\\data\\" + deep + L"\\notes.txt");
    EXPECT_TRUE(system_path(data_file).native() == L"\\\\?\\C:\\Kitbay\\data\\" + deep + L"\\notes.txt");
    const std::filesystem::path on_share(L"\\\\nas\\kitbay\\data\\" + deep);
    EXPECT_TRUE(system_path(on_share).native() == L"\\\\?\\UNC\\nas\\kitbay\\data\\" + deep);
}

TEST(SystemPath, AShortPathIsHandedOnAsItIs) {
    const std::filesystem::path data_file(L"C:\\Kitbay\\data\\app_data.json");
    EXPECT_TRUE(system_path(data_file).native() == data_file.native());
}

}  // namespace
}  // namespace kitbay::test
