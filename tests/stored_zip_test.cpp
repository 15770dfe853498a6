// The zip layout alone: each span is what a whole archive holds there, the
// records a reader needs stand where it looks, zip64 where sizes need it.
#include "server/files/stored_zip.h"

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/zip_reader.h"

namespace kitbay::test {
namespace {

// The archive's bytes from `from` to `to`, spans filled with each member's
// data (zeros for members not given).
std::string archive_bytes(const StoredZip& zip, const std::vector<std::string>& data, std::uint64_t from,
                          std::uint64_t to, std::size_t* spans = nullptr) {
    std::string bytes;
    for (std::uint64_t at = from; at < to;) {
        StoredZip::Span span = zip.span_at(at, to - at);
        if (spans) ++*spans;
        if (span.member) {
            bytes += *span.member < data.size() ? data[*span.member].substr(span.member_offset, span.length)
                                                : std::string(span.length, '\0');
            at += span.length;
        } else {
            EXPECT_FALSE(span.bytes.empty());
            if (span.bytes.empty()) break;
            bytes += span.bytes;
            at += span.bytes.size();
        }
    }
    return bytes;
}

TEST(StoredZip, AnyRangeIsTheSameBytesAsTheWholeArchive) {
    const std::vector<std::string> data{"清单\r\n", "", std::string(1000, 'x') + "end", "y"};
    std::vector<ZipMember> members{{"安装清单.txt", 8, crc32_of(data[0])},
                                   {"empty.exe", 0, crc32_of(data[1])},
                                   {"工具.exe", data[2].size(), crc32_of(data[2])},
                                   {"y.msi", 1, crc32_of(data[3])}};
    const StoredZip zip(members);
    const std::string whole = archive_bytes(zip, data, 0, zip.size());
    ASSERT_EQ(whole.size(), zip.size());
    const ReadZip read = read_zip(whole);
    ASSERT_EQ(read.members.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(read.members[i].name, members[i].name);
        EXPECT_EQ(read.members[i].data, data[i]);
        EXPECT_TRUE(read.members[i].utf8_flag);
        EXPECT_FALSE(read.members[i].zip64);
    }
    for (std::uint64_t from : std::vector<std::uint64_t>{0, 1, 29, 30, 50, 1000, zip.size() - 23, zip.size() - 1})
        for (std::uint64_t length : std::vector<std::uint64_t>{1, 7, 100, 5000})
            EXPECT_EQ(archive_bytes(zip, data, from, std::min(zip.size(), from + length)),
                      whole.substr(from, length))
                << from << "+" << length;
}

TEST(StoredZip, AMemberOfFourGibibytesAndOffsetsPastThemTakeZip64Fields) {
    const std::uint64_t big = 0xFFFFFFFFull;  // the first size a 32-bit field cannot hold
    const StoredZip zip({{"a.txt", 3, 1}, {"big.exe", big, 2}, {"after.exe", 5, 3}});
    // The directory and end records, read as a reader reads them.
    const std::string tail = archive_bytes(zip, {}, zip.size() - 400, zip.size());
    const ReadZip read = read_zip_directory(tail, zip.size());
    ASSERT_EQ(read.members.size(), 3u);
    EXPECT_TRUE(read.zip64_end) << "the directory starts past 4 GiB";
    EXPECT_FALSE(read.members[0].zip64);
    EXPECT_TRUE(read.members[1].zip64);
    EXPECT_EQ(read.members[1].size, big);
    EXPECT_TRUE(read.members[2].zip64);
    EXPECT_GT(read.members[2].header_offset, big);
    // The big member's local header carries both sizes in its zip64 field.
    const std::string header = archive_bytes(zip, {}, read.members[1].header_offset, read.members[1].header_offset + 30 + 7 + 20);
    EXPECT_EQ(header.substr(18, 8), std::string(8, '\xFF'));
    EXPECT_EQ(header.substr(37, 4), std::string("\x01\x00\x10\x00", 4));
}

TEST(StoredZip, AMemberIsOneSpanAndTheDirectoryComesInPiecesOfAFewKiB) {
    std::vector<ZipMember> members;
    std::vector<std::string> data;
    for (int i = 0; i < 400; ++i) {
        members.push_back({"installer-" + std::to_string(i) + ".exe", 100000, 0});
        data.push_back(std::string(100000, 'z'));
    }
    const StoredZip zip(members);
    std::size_t spans = 0;
    const std::string whole = archive_bytes(zip, data, 0, zip.size(), &spans);
    EXPECT_EQ(whole.size(), zip.size());
    // A header and a data span per member, then the directory in few pieces.
    EXPECT_LE(spans, 2 * members.size() + 4);
    EXPECT_LE(zip.span_at(members.size() * 100050, zip.size()).bytes.size(), 20u * 1024);
}

}  // namespace
}  // namespace kitbay::test
