#include "server/files/file_bytes.h"

#include <gtest/gtest.h>

namespace kitbay {
namespace {

// A file that holds more than its size said when it was opened (Linux gives
// /proc files the size 0, as a file that grows while it is read would do):
// reading stops at the limit all the same.
TEST(ReadFileBytesOfAGrowingFile, StopsAtTheLimit) {
    EXPECT_EQ(std::filesystem::file_size("/proc/self/status"), 0u);
    EXPECT_THROW(read_file_bytes("/proc/self/status", 16), FileTooLarge);
    EXPECT_GT(read_file_bytes("/proc/self/status", 1024 * 1024).size(), 16u);
}

}  // namespace
}  // namespace kitbay
