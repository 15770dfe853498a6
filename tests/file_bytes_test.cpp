/*
 * Reads whole files under a byte limit and checks which are returned and which are refused. The
 * table writes files of a given size and reads them against an explicit limit, which itself still
 * counts as allowed. The remaining tests leave the limit out, so document_limit applies, and check
 * the refusal's text and the separate error for a missing file.
 */
#include "server/files/file_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/case_names.h"
#include "support/temp_dir.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;

struct SizeCase : test::CaseRow {
    std::uint64_t size;
    std::uint64_t limit;
    bool read;
};

class ReadFileBytes : public ::testing::TestWithParam<SizeCase> {
protected:
    // gtest builds the fixture anew for each row, so no row sees another's file.
    test::TempDir folder{"kitbay-读取-测试"};
};

TEST_P(ReadFileBytes, ReadsAFileUpToTheLimitAndRefusesOneBeyond) {
    const SizeCase& row = GetParam();
    const fs::path file = folder.path() / "file.bin";
    test::write_file(file, std::string(static_cast<std::size_t>(row.size), 'x'));
    if (row.read) {
        EXPECT_EQ(read_file_bytes(file, row.limit).size(), row.size);
    } else {
        EXPECT_THROW(read_file_bytes(file, row.limit), FileTooLarge);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadFileBytes,
                         ::testing::Values(SizeCase{"empty_within_no_room", 0, 0, true},
                                           SizeCase{"one_byte_within_no_room", 1, 0, false},
                                           SizeCase{"below", 9, 10, true},
                                           SizeCase{"exactly_the_limit", 10, 10, true},
                                           SizeCase{"one_byte_over", 11, 10, false},
                                           SizeCase{"far_over", 100000, 10, false}),
                         test::CaseName());

// The file is sparse: nothing of it may be held before its size is judged.
TEST(ReadFileBytesAtTheDocumentLimit, RefusesOneByteMoreInTheUsersWords) {
    test::TempDir folder{"kitbay-读取-上限"};
    const fs::path file = folder.path() / "big.zip";
    test::write_file(file, "");
    // Extends the empty file without writing its contents; the added bytes read as zeros.
    fs::resize_file(file, document_limit + 1);
    try {
        read_file_bytes(file);
        // Reached only if nothing was thrown. The exception is caught by hand because its text is
        // compared too.
        ADD_FAILURE() << "read";
    } catch (const FileTooLarge& error) {
        EXPECT_STREQ(error.what(), "文件超过 64 MB，不能读取");
    }
}

// Must not surface as FileTooLarge, so that callers can tell the two apart.
TEST(ReadFileBytesAtTheDocumentLimit, AMissingFileIsAFileSystemError) {
    test::TempDir folder{"kitbay-读取-缺失"};
    EXPECT_THROW(read_file_bytes(folder.path() / "missing.json"), fs::filesystem_error);
}

}  // namespace
}  // namespace kitbay
