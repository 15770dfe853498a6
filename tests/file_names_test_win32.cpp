#include "catalogue/files/file_names.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kitbay {
namespace {

using test::TempDir;
using test::write_file;

// Windows matches names without regard to letter case; the file system decides, not our code.
TEST(StoredNameOnWindows, LetterCaseMakesNoOtherName) {
    TempDir uploads{"kitbay-上传-测试"};
    write_file(uploads.path() / "setup.exe", "x");
    write_file(uploads.path() / "SETUP_1.EXE", "x");
    EXPECT_EQ(choose_stored_name(uploads.path(), "Setup.exe"), "Setup_2.exe");
}

}  // namespace
}  // namespace kitbay
