// File times in a file's answer on POSIX: file systems keep times past 2262
// (ext4 to 2446, tmpfs further), nanoseconds since 1970 in 64 bits reach only
// from 1677 to 2262. Times outside that span come out as its nearest end,
// never as a wrapped number.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/case_names.h"
#include "support/download_validators.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

// Sets the file's modification time; whether the file system kept it.
bool set_modified(const fs::path& file, std::int64_t seconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) return false;
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && info.st_mtim.tv_sec == seconds;
}

struct FileTimeCase : CaseRow {
    std::int64_t seconds;  // since 1970
    const char* last_modified;
    const char* etag;  // size and nanoseconds since 1970 as unsigned hex
};

class FileTimes : public ::testing::TestWithParam<FileTimeCase> {};

TEST_P(FileTimes, ValidatorsOfTheModificationTime) {
    const FileTimeCase& row = GetParam();
    // tmpfs keeps every time; the temporary folder may lie on a file system that does not.
    const TempDir folder;
    const fs::path shm = "/dev/shm";
    std::error_code ec;
    const fs::path base = fs::is_directory(shm, ec) ? shm : folder.path();
    const fs::path file = base / ("kitbay-file-times-" + std::to_string(::getpid()) + ".exe");
    write_file(file, "bytes");
    const bool kept = set_modified(file, row.seconds);
    std::optional<Validators> answer;
    if (kept) answer = download_validators(file);
    fs::remove(file, ec);
    if (!kept) GTEST_SKIP() << "the file system does not keep this time";

    ASSERT_TRUE(answer) << "no file answer";
    EXPECT_EQ(answer->last_modified, std::string(row.last_modified));
    EXPECT_EQ(answer->etag, std::string(row.etag));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileTimes,
    ::testing::Values(
        FileTimeCase{{"year_1601_earliest_time"}, -11644387200, "Tue, 21 Sep 1677 00:12:43 GMT",
                     "\"5-8000000000000000\""},
        FileTimeCase{{"year_1700_kept"}, -8520336000, "Fri, 01 Jan 1700 00:00:00 GMT", "\"5-89c1af8cf9070000\""},
        FileTimeCase{{"year_2024_kept"}, 1715000096, "Mon, 06 May 2024 12:54:56 GMT", "\"5-17cce78037d74000\""},
        FileTimeCase{{"year_2400_latest_time"}, 13569465600, "Fri, 11 Apr 2262 23:47:16 GMT",
                     "\"5-7fffffffffffffff\""}),
    CaseName());

}  // namespace
}  // namespace kitbay::test
