/*
 * Checks, on Windows, what others may do with a file while it is held open for reading. The
 * fixture holds one through open_for_download: a writer must be refused, while reading, renaming
 * and deleting go through. A file opened with open_regular must still admit a writer. Both sides
 * use the same plain CreateFileW helper as the writer.
 */
#include "server/system/open_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "server/system/utf8_path.h"
#include "support/temp_dir.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;

// The writer shares everything, so a sharing violation can come only from the reader's handle. The
// caller closes a valid handle.
HANDLE open_for_writing(const fs::path& path) {
    return ::CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A file held open for a download, and what others may do with it meanwhile.
class HeldForReading : public ::testing::Test {
protected:
    void SetUp() override {
        test::write_file(path, "installer bytes");
        held = OpenFile::open_for_download(path_to_utf8(path));
        ASSERT_TRUE(held);
    }

    test::TempDir folder{"kitbay-共享"};
    fs::path path = folder.path() / fs::u8path("安装包.exe");
    // Declared last and so destroyed first: the file is closed before its folder is removed.
    std::optional<OpenFile> held;
};

TEST_F(HeldForReading, CannotBeOverwritten) {
    HANDLE writer = open_for_writing(path);
    // Read at once, before CloseHandle or another call can change it.
    const DWORD error = ::GetLastError();
    if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST_F(HeldForReading, CanBeReadRenamedAndDeleted) {
    EXPECT_TRUE(OpenFile::open_regular(path_to_utf8(path)));
    const fs::path renamed = folder.path() / fs::u8path("改名.exe");
    EXPECT_TRUE(::MoveFileExW(path.wstring().c_str(), renamed.wstring().c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(::DeleteFileW(renamed.wstring().c_str()));
    char byte = 0;
    // The open handle outlives the name: it still reads the first byte of "installer bytes".
    EXPECT_EQ(held->read_at(0, &byte, 1), 1u);
    EXPECT_EQ(byte, 'i');
}

// Any other read (the log's archive searched while the log appends to it)
// leaves the file writable.
TEST(OpenForReading, LeavesTheFileWritable) {
    test::TempDir folder{"kitbay-日志"};
    const fs::path path = folder.path() / "operations-2026-12.jsonl";
    test::write_file(path, "{}\n");
    std::optional<OpenFile> reading = OpenFile::open_regular(path_to_utf8(path));
    ASSERT_TRUE(reading);
    HANDLE writer = open_for_writing(path);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
}

}  // namespace
}  // namespace kitbay
