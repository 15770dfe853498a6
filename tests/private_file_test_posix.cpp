// The first password's file: only the server's user may read it, from the
// moment it exists, and nothing already there is followed or overwritten.
#include "server/files/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

TEST(PrivateFile, OnlyItsOwnerMayReadOrWriteIt) {
    TempDir dir;
    const fs::path file = dir.path() / "first_password.txt";
    write_private_file(file, "secret\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(file), "secret\r\n");
}

TEST(PrivateFile, NeverFollowsOrReplacesWhatIsThere) {
    TempDir dir;
    const fs::path target = dir.path() / "elsewhere.txt";
    write_file(target, "keep");
    const fs::path link = dir.path() / "link.txt";
    fs::create_symlink(target, link);
    EXPECT_THROW(write_private_file(link, "secret"), fs::filesystem_error);
    EXPECT_THROW(write_private_file(target, "secret"), fs::filesystem_error);
    EXPECT_EQ(read_file(target), "keep");
}

}  // namespace
}  // namespace kitbay::test
