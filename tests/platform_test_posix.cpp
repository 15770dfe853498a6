/*
 * Checks that platform::write_file_atomically leaves the new content in place and gives the file
 * the right mode: 0644 less the umask for a new file, the old file's mode for a replaced one.
 */
#include "server/system/platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/case_names.h"
#include "support/temp_dir.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) ADD_FAILURE() << "cannot stat " << path;
    return info.st_mode & 07777;
}

class AtomicWrite : public ::testing::Test {
protected:
    TempDir folder{"kitbay-写入-测试"};
    // Initialised from folder, so it must be declared after it.
    fs::path target = folder.path() / "users.json";
};

TEST_F(AtomicWrite, ANewFileGetsTheUsualModeUnderTheUmask) {
    // umask can only be read by setting it, so the old value is put back at once, before the write
    // under test.
    const mode_t umask_now = ::umask(0);
    ::umask(umask_now);
    platform::write_file_atomically(target, "new");
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), 0644 & ~umask_now);
}

struct ModeCase : test::CaseRow {
    mode_t mode;
};

class AtomicWriteMode : public AtomicWrite, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(AtomicWriteMode, TheReplacedFileKeepsItsMode) {
    write_file(target, "old");
    // Set explicitly, since chmod ignores the umask, while a plain create under 022 could not give
    // 0660.
    fs::permissions(target, static_cast<fs::perms>(GetParam().mode));
    platform::write_file_atomically(target, "new");
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), GetParam().mode) << std::oct << "expected 0" << GetParam().mode;
}

INSTANTIATE_TEST_SUITE_P(Cases, AtomicWriteMode,
                         ::testing::Values(ModeCase{"OwnerOnly0600", 0600}, ModeCase{"GroupReadable0640", 0640},
                                           // Group write is what a umask of 022 would strip.
                                           ModeCase{"GroupWritable0660", 0660}),
                         test::CaseName());

}  // namespace
}  // namespace kitbay
