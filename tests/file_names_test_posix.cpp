#include "catalogue/files/file_names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Linux file systems tell letter cases apart, so an upload of another case is no collision.
TEST(StoredNameOnLinux, LetterCaseMakesAnotherName) {
    TempDir uploads{"kitbay-上传-测试"};
    write_file(uploads.path() / "setup.exe", "x");
    EXPECT_EQ(choose_stored_name(uploads.path(), "Setup.exe"), "Setup.exe");
    write_file(uploads.path() / "Setup.exe", "x");
    EXPECT_EQ(choose_stored_name(uploads.path(), "Setup.exe"), "Setup_1.exe");
}

// A link that points nowhere still holds the name: storing there would replace the link.
TEST(StoredNameOnLinux, ADanglingLinkCountsAsTaken) {
    TempDir uploads{"kitbay-上传-测试"};
    fs::create_symlink(uploads.path() / "gone.exe", uploads.path() / "Setup.exe");
    EXPECT_EQ(choose_stored_name(uploads.path(), "Setup.exe"), "Setup_1.exe");
}

}  // namespace
}  // namespace kitbay
