// The clipboard's file drop: the block's bytes, and what every failure leaves
// behind (memory freed once, clipboard closed).
#include "desktop/file_drop.h"

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/recording_desktop.h"

namespace kitbay::test {
namespace {

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Taken as unsigned char because a plain char may be signed: 0x89 would then be negative, and
    // the shift below would index before the digits.
    for (unsigned char byte : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// 40 bytes are a 20-byte header, 8 characters of 2 bytes each and 4 zero bytes. The header opens
// with 20 (14 00 00 00, low byte first), the offset at which the path starts, and ends with the
// flag that says the path is in wide characters.
TEST(FileDropBlock, EightCharacterPathGivesTheFortyByteBlock) {
    EXPECT_EQ(hex(file_drop_block("C:\\a.txt")),
              "14 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 "
              "43 00 3A 00 5C 00 61 00 2E 00 74 00 78 00 74 00 00 00 00 00");
}

struct BlockCase : CaseRow {
    const char* path;
    std::size_t size;
    const char* path_bytes;  // the UTF-16LE units after the header
};

class FileDropBlockSizes : public ::testing::TestWithParam<BlockCase> {};

TEST_P(FileDropBlockSizes, PathInUtf16AfterTheHeader) {
    const std::string block = file_drop_block(GetParam().path);
    // An ASSERT, because the substr calls below subtract from the size, which would wrap around
    // for a block that is too short.
    ASSERT_EQ(block.size(), GetParam().size);
    EXPECT_EQ(hex(block.substr(20, block.size() - 24)), GetParam().path_bytes);
    // Two zero units: one ends the path, the other ends the list of paths.
    EXPECT_EQ(hex(block.substr(block.size() - 4)), "00 00 00 00");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileDropBlockSizes,
    ::testing::Values(
        BlockCase{{"chinese_two_bytes_each"}, "D:\\安装包", 24 + 2 * 6, "44 00 3A 00 5C 00 89 5B C5 88 05 53"},
        BlockCase{{"non_bmp_four_bytes"}, "C:\\😀", 24 + 2 * 5, "43 00 3A 00 5C 00 3D D8 00 DE"},
        BlockCase{{"folder_unchanged"}, "C:\\Tools\\", 24 + 2 * 9, "43 00 3A 00 5C 00 54 00 6F 00 6F 00 6C 00 73 00 5C 00"},
        BlockCase{{"relative_not_made_absolute"}, "a b", 24 + 2 * 3, "61 00 20 00 62 00"}),
    CaseName());

struct ClipboardCase : CaseRow {
    const char* path;
    const char* failing_call;  // "" for none
    bool success;
    const char* message;
    bool allocated;
    bool emptied;  // the clipboard's old contents are gone
};

class ClipboardFileDrop : public ::testing::TestWithParam<ClipboardCase> {};

TEST_P(ClipboardFileDrop, AnswersAndLeavesMemoryAndClipboardInOrder) {
    const ClipboardCase& row = GetParam();
    RecordingDesktop desktop;
    desktop.files = {"C:\\a.txt"};
    // Tests the first character, so "" leaves every call working.
    if (*row.failing_call) desktop.failing.insert(row.failing_call);

    const DesktopResult result = copy_file_to_clipboard(desktop, row.path);

    EXPECT_EQ(result.success, row.success);
    EXPECT_EQ(result.message, row.message);
    EXPECT_EQ(desktop.allocated.size(), row.allocated ? 1u : 0u);
    EXPECT_FALSE(desktop.clipboard_open);
    EXPECT_EQ(desktop.clipboard_emptied, row.emptied);
    for (Handle memory : desktop.allocated) {
        // Once SetClipboardData succeeds the system owns the memory, and freeing it here would
        // pull it from under the clipboard. In every other case it is still the caller's and must
        // be freed exactly once.
        const bool kept_by_clipboard = desktop.clipboard_drop == memory;
        EXPECT_EQ(desktop.frees[memory], kept_by_clipboard ? 0 : 1) << "GlobalFree count";
        if (kept_by_clipboard) {
            EXPECT_EQ(desktop.memory_bytes[memory], file_drop_block(row.path));
        }
    }
}

// The failures follow the order of the calls, which explains the last two columns: from GlobalLock
// on there is memory to free, and only a failing SetClipboardData comes after the old contents
// were emptied.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardFileDrop,
    ::testing::Values(
        ClipboardCase{{"success"}, "C:\\a.txt", "", true, "已复制到剪贴板", true, true},
        ClipboardCase{{"empty_path"}, "", "", false, "文件不存在", false, false},
        ClipboardCase{{"nothing_there"}, "C:\\b.txt", "", false, "文件不存在", false, false},
        ClipboardCase{{"allocation_fails"}, "C:\\a.txt", "GlobalAlloc", false, "内存分配失败", false, false},
        ClipboardCase{{"lock_fails"}, "C:\\a.txt", "GlobalLock", false, "内存锁定失败", true, false},
        ClipboardCase{{"clipboard_held_elsewhere"}, "C:\\a.txt", "OpenClipboard", false, "无法打开剪贴板", true, false},
        ClipboardCase{{"set_fails"}, "C:\\a.txt", "SetClipboardData", false, "剪贴板设置失败", true, true}),
    CaseName());

TEST(ClipboardFileDropOrder, CallsInTheOrderWindowsNeeds) {
    RecordingDesktop desktop;
    desktop.files = {"C:\\a.txt"};
    copy_file_to_clipboard(desktop, "C:\\a.txt");
    // 40 is the block size for this eight-character path, and 256 is the handle the recording
    // desktop gave out. The memory is filled and unlocked before the clipboard is opened, so a
    // failure up to then leaves the user's clipboard as it was.
    const std::vector<std::string> expected = {
        "exists(\"C:\\a.txt\")", "GlobalAlloc(2, 40)", "GlobalLock(256)", "GlobalUnlock(256)", "OpenClipboard(null)",
        "EmptyClipboard()", "SetClipboardData(15, 256)", "CloseClipboard()"};
    EXPECT_EQ(desktop.calls, expected);
}

TEST(ClipboardFileDropOrder, FailedSetClosesTheClipboardBeforeFreeing) {
    RecordingDesktop desktop;
    desktop.files = {"C:\\a.txt"};
    desktop.failing = {"SetClipboardData"};
    copy_file_to_clipboard(desktop, "C:\\a.txt");
    // Comparing the very end of the record also shows that nothing touches the memory after it is
    // freed.
    const std::vector<std::string> tail(desktop.calls.end() - 3, desktop.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"SetClipboardData(15, 256)", "CloseClipboard()", "GlobalFree(256)"}));
}

}  // namespace
}  // namespace kitbay::test
