/*
 * Checks how a Range header and a file size turn into one of three answers: send the whole file,
 * send one part of it, or refuse the range. Each row of the table goes through parse_byte_range
 * once, and the kind is compared before the numbers, which count only for a partial answer. The
 * rows separate headers that are ignored, and so give the whole file, from well-formed ranges that
 * lie outside the file. Sizes up to the largest 64-bit number show that the arithmetic does not
 * wrap.
 */
#include "server/http/byte_range.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

#include <limits>

namespace kitbay {
namespace {

using Kind = ByteRange::Kind;
// As a file size this leaves no room above it: the last byte is at max_u64 - 1, and a range over
// the whole file has length max_u64.
constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

// The base comes first in aggregate initialisation, so a row starts with its test name. Rows that
// expect no partial answer leave out offset and length.
struct RangeCase : test::CaseRow {
    const char* header;
    std::uint64_t size;
    Kind kind;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Turns the kind into a word so that a failed comparison prints "whole" or "partial" instead of a
// bare enum value.
std::string kind_text(Kind kind) {
    switch (kind) {
    case Kind::whole: return "whole";
    case Kind::partial: return "partial";
    case Kind::unsatisfiable: return "unsatisfiable";
    }
    // Reached only by a value outside the enumerators. Without a default label, a compiler can
    // warn here when a kind is added.
    return "?";
}


class ByteRangeParse : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ByteRangeParse, GivesTheAnswerTheRulesAsk) {
    const RangeCase& c = GetParam();
    ByteRange range = parse_byte_range(c.header, c.size);
    // An assertion that stops the test, since offset and length say nothing useful once the kind
    // is wrong.
    ASSERT_EQ(kind_text(range.kind), kind_text(c.kind)) << "Range: " << c.header << " on " << c.size << " bytes";
    // The numbers of a whole or unsatisfiable answer are left unchecked, so callers should not
    // rely on them from these tests.
    if (c.kind != Kind::partial) return;
    EXPECT_EQ(range.offset, c.offset);
    EXPECT_EQ(range.length, c.length);
    // Written as a subtraction because offset + length could overflow for sizes near max_u64. For
    // the row with offset max_u64 - 1 the right side is 1, the one byte left.
    EXPECT_LE(range.length, c.size - range.offset);  // never past the end of the file
}

// Both ends are inclusive: bytes=90-200 on 100 bytes is clamped to 90-99, so length 10. The order
// of the two numbers is judged before the size, which is why 300-200 is ignored while 150-200 is
// unsatisfiable. Numbers too big for 64 bits still compare by value: 18446744073709551616 would
// wrap to 0 and turn "-1" after it into a valid range, but the row expects it to be above 1 and
// the header ignored. Commas alone make no range, and empty elements beside a single range are
// skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteRangeParse,
    ::testing::Values(
        RangeCase{"NoHeader", "", 100, Kind::whole},
        RangeCase{"FirstTen", "bytes=0-9", 100, Kind::partial, 0, 10},
        RangeCase{"Middle", "bytes=10-19", 100, Kind::partial, 10, 10},
        RangeCase{"LastClampedToEnd", "bytes=90-200", 100, Kind::partial, 90, 10},
        RangeCase{"OpenEnd", "bytes=50-", 100, Kind::partial, 50, 50},
        RangeCase{"TheLastByte", "bytes=99-99", 100, Kind::partial, 99, 1},
        RangeCase{"TheLastByteOpen", "bytes=99-", 100, Kind::partial, 99, 1},
        RangeCase{"Suffix", "bytes=-10", 100, Kind::partial, 90, 10},
        RangeCase{"SuffixLargerThanFile", "bytes=-500", 100, Kind::partial, 0, 100},
        RangeCase{"SuffixZero", "bytes=-0", 100, Kind::unsatisfiable},
        RangeCase{"FirstAtSize", "bytes=100-", 100, Kind::unsatisfiable},
        RangeCase{"FirstBeyondSize", "bytes=150-200", 100, Kind::unsatisfiable},
        RangeCase{"LastBeforeFirst", "bytes=20-10", 100, Kind::whole},
        RangeCase{"LastBeforeFirstBeyondSize", "bytes=300-200", 100, Kind::whole},
        RangeCase{"UnitInCapitals", "BYTES=0-0", 100, Kind::partial, 0, 1},
        RangeCase{"UnitMixedCase", "ByTeS=1-2", 100, Kind::partial, 1, 2},
        RangeCase{"OtherUnit", "items=0-1", 100, Kind::whole},
        RangeCase{"UnitPrefixOnly", "byte=0-1", 100, Kind::whole},
        RangeCase{"NoEquals", "bytes 0-1", 100, Kind::whole},
        RangeCase{"BlankBeforeEquals", "bytes =0-1", 100, Kind::whole},
        RangeCase{"OwsAroundTheRange", "bytes= \t0-4\t ", 100, Kind::partial, 0, 5},
        RangeCase{"OwsAroundTheHeader", "  bytes=0-4 ", 100, Kind::partial, 0, 5},
        RangeCase{"BlankInsideNumber", "bytes=1 0-20", 100, Kind::whole},
        RangeCase{"BlankBeforeDash", "bytes=0 -5", 100, Kind::whole},
        RangeCase{"BlankAfterDash", "bytes=0- 5", 100, Kind::whole},
        RangeCase{"PlusSign", "bytes=+1-5", 100, Kind::whole},
        RangeCase{"SignedSuffix", "bytes=--5", 100, Kind::whole},
        RangeCase{"PlusSuffix", "bytes=-+5", 100, Kind::whole},
        RangeCase{"HexDigits", "bytes=0x10-20", 100, Kind::whole},
        RangeCase{"NoDash", "bytes=5", 100, Kind::whole},
        RangeCase{"DashOnly", "bytes=-", 100, Kind::whole},
        RangeCase{"TwoDashes", "bytes=1-2-3", 100, Kind::whole},
        RangeCase{"TrailingGarbage", "bytes=0-1x", 100, Kind::whole},
        RangeCase{"OtherRangeForm", "bytes=abc", 100, Kind::whole},
        RangeCase{"EmptySet", "bytes=", 100, Kind::whole},
        RangeCase{"OnlyCommas", "bytes=, ,", 100, Kind::whole},
        RangeCase{"TwoRanges", "bytes=0-1,5-6", 100, Kind::whole},
        RangeCase{"TwoRangesWithOws", "bytes=0-1 , -5", 100, Kind::whole},
        RangeCase{"TwoUnsatisfiableRanges", "bytes=200-,300-", 100, Kind::whole},
        RangeCase{"EmptyElementIgnored", "bytes=,0-1,", 100, Kind::partial, 0, 2},
        RangeCase{"LeadingZeros", "bytes=007-009", 100, Kind::partial, 7, 3},
        RangeCase{"FirstOverflows", "bytes=99999999999999999999999-", 100, Kind::unsatisfiable},
        RangeCase{"BothOverflowInOrder", "bytes=99999999999999999999-999999999999999999999", 100,
                  Kind::unsatisfiable},
        RangeCase{"BothOverflowOutOfOrder", "bytes=999999999999999999999-99999999999999999999", 100, Kind::whole},
        RangeCase{"OverflowingFirstAboveSmallLast", "bytes=18446744073709551616-1", 100, Kind::whole},
        RangeCase{"LastOverflowsIsClamped", "bytes=5-99999999999999999999999", 100, Kind::partial, 5, 95},
        RangeCase{"SuffixOverflowsIsClamped", "bytes=-99999999999999999999", 100, Kind::partial, 0, 100},
        RangeCase{"LongZeroPaddedNumbers", "bytes=000000000000000000000000000001-000000000000000000000000000002",
                  100, Kind::partial, 1, 2},
        RangeCase{"LargestFileWhole", "bytes=0-", max_u64, Kind::partial, 0, max_u64},
        RangeCase{"LargestFileLastByte", "bytes=18446744073709551614-", max_u64, Kind::partial, max_u64 - 1, 1},
        RangeCase{"LargestFileFirstAtSize", "bytes=18446744073709551615-", max_u64, Kind::unsatisfiable},
        RangeCase{"LargestFileSuffix", "bytes=-18446744073709551615", max_u64, Kind::partial, 0, max_u64},
        RangeCase{"EmptyFileOpenEnd", "bytes=0-", 0, Kind::unsatisfiable},
        RangeCase{"EmptyFileFirstByte", "bytes=0-0", 0, Kind::unsatisfiable},
        RangeCase{"EmptyFileSuffix", "bytes=-5", 0, Kind::unsatisfiable},
        RangeCase{"EmptyFileNoHeader", "", 0, Kind::whole},
        RangeCase{"OneByteFileFirstByte", "bytes=0-0", 1, Kind::partial, 0, 1},
        RangeCase{"OneByteFileOpenEnd", "bytes=0-", 1, Kind::partial, 0, 1},
        RangeCase{"OneByteFileSuffix", "bytes=-1", 1, Kind::partial, 0, 1},
        RangeCase{"OneByteFileLongSuffix", "bytes=-2", 1, Kind::partial, 0, 1},
        RangeCase{"OneByteFilePastEnd", "bytes=1-", 1, Kind::unsatisfiable},
        RangeCase{"SeveralGigabytes", "bytes=4294967296-", 6442450944, Kind::partial, 4294967296, 2147483648}),
    test::CaseName());

}  // namespace
}  // namespace kitbay
