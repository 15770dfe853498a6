// A file's SHA-256 and CRC-32, taken in one read of pieces: both must be the
// digests of all its bytes, in order, whatever its size against the pieces.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <string>

#include "catalogue/fact_computation.h"
#include "server/system/sha256.h"
#include "server/system/utf8_path.h"
#include "support/case_names.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

// The call is qualified because the plain name would find this one-argument function first and not
// the shared helper. The fixed second argument is the same for every row.
std::string random_bytes(std::size_t size) { return kitbay::test::random_bytes(size, 11); }

struct SizeCase : CaseRow {
    std::size_t size;
};

class FileDigestsOf : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FileDigestsOf, AreTheDigestsOfTheWholeFile) {
    TempDir folder;
    const std::string bytes = random_bytes(GetParam().size);
    write_file(folder.path() / "setup.exe", bytes);
    // Never set, so the read is not asked to stop and a result is required; the ASSERT below
    // guards the dereferences.
    const std::atomic<bool> stopping{false};
    const std::optional<FileDigests> digests = file_digests(path_to_utf8(folder.path() / "setup.exe"), stopping);
    ASSERT_TRUE(digests);
    Sha256 whole;
    whole.update(bytes);
    EXPECT_EQ(digests->sha256, digest_hex(whole.finish()));
    // zlib's crc32 with Z_NULL gives the starting value. The cast to uInt loses nothing, as the
    // largest row is about 9 MiB.
    const auto expected_crc = static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    EXPECT_EQ(digests->crc32, expected_crc);
}

constexpr std::size_t kib = 1024;
constexpr std::size_t mib = 1024 * kib;

// Sizes sit on and just past the 256 KiB piece; the last is 36 full pieces and 123 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, FileDigestsOf,
                         ::testing::Values(SizeCase{"empty", 0}, SizeCase{"one_byte", 1},
                                           SizeCase{"one_piece", 256 * kib},
                                           SizeCase{"a_piece_and_a_byte", 256 * kib + 1},
                                           SizeCase{"many_pieces_and_a_part", 9 * mib + 123}),
                         CaseName());

}  // namespace
}  // namespace kitbay::test
