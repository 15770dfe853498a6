// Windows file times in a file's answer: a FILETIME reaches from 1601 to the
// year 30828, nanoseconds since 1970 in 64 bits only from 1677 to 2262. Times
// outside that span come out as its nearest end, never as a wrapped number.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/case_names.h"
#include "support/download_validators.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

// Under Wine a file's times live in the Linux file system: ext4 holds none
// before 1901, tmpfs holds them all. Windows' own file systems hold them all.
fs::path folder_for_any_time() {
    const fs::path wine_tmpfs = LR"(Z:\dev\shm)";
    std::error_code ec;
    const fs::path base = fs::is_directory(wine_tmpfs, ec) ? wine_tmpfs : fs::temp_directory_path();
    return base / ("kitbay-file-times-" + std::to_string(::GetCurrentProcessId()));
}

// Sets the file's modification time and reads it back as the system keeps it.
std::uint64_t set_modified(const fs::path& file, std::uint64_t ticks) {
    HANDLE handle = ::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    ::SetFileTime(handle, nullptr, nullptr, &time);
    BY_HANDLE_FILE_INFORMATION info{};
    ::GetFileInformationByHandle(handle, &info);
    ::CloseHandle(handle);
    return (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
           info.ftLastWriteTime.dwLowDateTime;
}

struct FileTimeCase : CaseRow {
    std::uint64_t filetime;  // 100 ns since 1601-01-01 UTC
    const char* last_modified;
    const char* etag;  // size and nanoseconds since 1970 as unsigned hex
};

class FileTimes : public ::testing::TestWithParam<FileTimeCase> {
protected:
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    fs::path folder = folder_for_any_time();
};

TEST_P(FileTimes, ValidatorsOfTheModificationTime) {
    const FileTimeCase& row = GetParam();
    fs::create_directories(folder);
    const fs::path file = folder / "setup.exe";
    write_file(file, "bytes");
    ASSERT_EQ(set_modified(file, row.filetime), row.filetime) << "the file system did not keep the time";

    const std::optional<Validators> answer = download_validators(file);
    ASSERT_TRUE(answer) << "no file answer";
    EXPECT_EQ(answer->last_modified, std::string(row.last_modified));
    EXPECT_EQ(answer->etag, std::string(row.etag));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileTimes,
    ::testing::Values(
        FileTimeCase{{"day_two_of_1601_earliest_time"}, 864000000000ull, "Tue, 21 Sep 1677 00:12:43 GMT",
                     "\"5-8000000000000000\""},
        FileTimeCase{{"year_1700_kept"}, 31241376000000000ull, "Fri, 01 Jan 1700 00:00:00 GMT",
                     "\"5-89c1af8cf9070000\""},
        FileTimeCase{{"year_2024_kept_to_the_tick"}, 133594724965000000ull, "Mon, 06 May 2024 12:34:56 GMT",
                     "\"5-17cce668f011c500\""},
        FileTimeCase{{"year_3000_latest_time"}, 441481536000000000ull, "Fri, 11 Apr 2262 23:47:16 GMT",
                     "\"5-7fffffffffffffff\""}),
    CaseName());

}  // namespace
}  // namespace kitbay::test
