/*
 * Checks how a file request with conditions is answered, from the pieces up: the entity tag,
 * writing and reading HTTP dates, and then the decision that uses both. The date tests feed one
 * fixed current time to the parser, so two-digit years give the same result whenever the tests
 * run. The decision tests describe one file by size, tag and time, and vary only the headers.
 * Their rows show which header wins when several are sent, and when a Range is followed, ignored
 * or refused.
 */
#include "server/http/conditional_request.h"
#include "server/http/http_date.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

#include <limits>

namespace kitbay {
namespace {

constexpr std::int64_t nov_6_1994 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
// Midnight UTC, passed to the parser as the current time. It matters only for two-digit years,
// whose century is chosen relative to it.
constexpr std::int64_t dec_14_2026 = 1797206400;

// The size comes first and the time second, both in lower-case hex without padding. A change of
// either one alone must change the tag.
TEST(ETag, IsQuotedHexOfSizeAndTime) {
    EXPECT_EQ(make_etag(0x1a2b, 0x17f3c0ffee), "\"1a2b-17f3c0ffee\"");
    EXPECT_EQ(make_etag(0, 0), "\"0-0\"");
    EXPECT_NE(make_etag(100, 1), make_etag(100, 2));
    EXPECT_NE(make_etag(100, 1), make_etag(101, 1));
    // A time before 1970 still gives a tag of plain hex digits.
    EXPECT_EQ(make_etag(1, -1), "\"1-ffffffffffffffff\"");
}

struct PrintCase : test::CaseRow {
    std::int64_t seconds;
    const char* text;
};


class HttpDatePrint : public ::testing::TestWithParam<PrintCase> {};

TEST_P(HttpDatePrint, WritesAnImfFixdate) { EXPECT_EQ(http_date(GetParam().seconds), GetParam().text); }

// The year has four digits in this form, so times before year 0 or after 9999 are clamped to the
// first or last second that fits. The smallest and largest 64-bit values also show that the
// calendar arithmetic does not overflow on the way.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpDatePrint,
    ::testing::Values(PrintCase{"Epoch", 0, "Thu, 01 Jan 1970 00:00:00 GMT"},
                      PrintCase{"Example", nov_6_1994, "Sun, 06 Nov 1994 08:49:37 GMT"},
                      PrintCase{"SecondBeforeEpoch", -1, "Wed, 31 Dec 1969 23:59:59 GMT"},
                      PrintCase{"LeapDay", 951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
                      PrintCase{"Past32Bits", 2147483648, "Tue, 19 Jan 2038 03:14:08 GMT"},
                      PrintCase{"FirstOfYearZero", -62167219200, "Sat, 01 Jan 0000 00:00:00 GMT"},
                      PrintCase{"LastOfYear9999", 253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
                      PrintCase{"BeforeYearZeroClamped", std::numeric_limits<std::int64_t>::min(),
                                "Sat, 01 Jan 0000 00:00:00 GMT"},
                      PrintCase{"AfterYear9999Clamped", std::numeric_limits<std::int64_t>::max(),
                                "Fri, 31 Dec 9999 23:59:59 GMT"}),
    test::CaseName());

struct ParseCase : test::CaseRow {
    const char* text;
    // Empty when the text must be rejected.
    std::optional<std::int64_t> seconds;
};


class HttpDateParse : public ::testing::TestWithParam<ParseCase> {};

// An accepted date is also written out and read again. That ties the printer and the parser
// together: whichever of the three forms came in, the IMF-fixdate form must give back the same
// second.
TEST_P(HttpDateParse, ReadsTheThreeFormsAndNothingElse) {
    const ParseCase& c = GetParam();
    std::optional<std::int64_t> seconds = parse_http_date(c.text, dec_14_2026);
    EXPECT_EQ(seconds, c.seconds) << "date: \"" << c.text << "\"";
    if (seconds) {
        EXPECT_EQ(parse_http_date(http_date(*seconds), dec_14_2026), seconds) << http_date(*seconds);
    }
}

// Default-constructed and so empty; it gives the rows a word for "no date".
const std::optional<std::int64_t> rejected;

// With 2026 as the current year, 70 is read as 2070, 44 years ahead, but 77 would be 51 years
// ahead and becomes 1977. Second 60 is read as 59: the end of 2008 gives 1230767999, and the last
// second of 9999 stays within four-digit years. A wrong weekday is let through, but the day must
// exist in its month: 29 February passes in 2000 and fails in 1900 and 2001. Letter case, blanks
// and the GMT zone must match exactly, apart from blanks around the whole date.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpDateParse,
    ::testing::Values(
        ParseCase{"ImfFixdate", "Sun, 06 Nov 1994 08:49:37 GMT", nov_6_1994},
        ParseCase{"Rfc850", "Sunday, 06-Nov-94 08:49:37 GMT", nov_6_1994},
        ParseCase{"Asctime", "Sun Nov  6 08:49:37 1994", nov_6_1994},
        ParseCase{"AsctimeTwoDigitDay", "Wed Nov 16 08:49:37 1994", nov_6_1994 + 10 * 86400},
        ParseCase{"AsctimeZeroPaddedDay", "Sun Nov 06 08:49:37 1994", nov_6_1994},
        ParseCase{"OwsAround", " \tSun, 06 Nov 1994 08:49:37 GMT ", nov_6_1994},
        ParseCase{"WrongWeekdayIsTolerated", "Mon, 06 Nov 1994 08:49:37 GMT", nov_6_1994},
        ParseCase{"Rfc850YearWithinFiftyYearsAhead", "Thursday, 01-Jan-70 00:00:00 GMT", 3155760000},
        ParseCase{"Rfc850YearFiftyOneYearsAheadIsPast", "Saturday, 01-Jan-77 00:00:00 GMT", 220924800},
        ParseCase{"Rfc850YearZero", "Saturday, 01-Jan-00 00:00:00 GMT", 946684800},
        ParseCase{"LeapDay", "Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
        ParseCase{"LeapSecondReadAsTheSecondBefore", "Wed, 31 Dec 2008 23:59:60 GMT", 1230767999},
        ParseCase{"YearZero", "Sat, 01 Jan 0000 00:00:00 GMT", -62167219200},
        ParseCase{"LastSecondOfYear9999", "Fri, 31 Dec 9999 23:59:60 GMT", 253402300799},
        ParseCase{"NoLeapDayIn2001", "Thu, 29 Feb 2001 00:00:00 GMT", rejected},
        ParseCase{"NoLeapDayIn1900", "Thu, 29 Feb 1900 00:00:00 GMT", rejected},
        ParseCase{"NovemberThirtyFirst", "Fri, 31 Nov 1994 00:00:00 GMT", rejected},
        ParseCase{"DayZero", "Sun, 00 Nov 1994 08:49:37 GMT", rejected},
        ParseCase{"Hour24", "Sun, 06 Nov 1994 24:00:00 GMT", rejected},
        ParseCase{"Minute60", "Sun, 06 Nov 1994 08:60:37 GMT", rejected},
        ParseCase{"Second61", "Sun, 06 Nov 1994 08:49:61 GMT", rejected},
        ParseCase{"LowerCase", "sun, 06 nov 1994 08:49:37 gmt", rejected},
        ParseCase{"OtherZone", "Sun, 06 Nov 1994 08:49:37 UTC", rejected},
        ParseCase{"NumericZone", "Sun, 06 Nov 1994 08:49:37 +0000", rejected},
        ParseCase{"OneDigitDayInFixdate", "Sun, 6 Nov 1994 08:49:37 GMT", rejected},
        ParseCase{"TwoDigitYearInFixdate", "Sun, 06 Nov 94 08:49:37 GMT", rejected},
        ParseCase{"LongDayNameInFixdate", "Sunday, 06 Nov 1994 08:49:37 GMT", rejected},
        ParseCase{"ShortDayNameInRfc850", "Sun, 06-Nov-94 08:49:37 GMT", rejected},
        ParseCase{"FourDigitYearInRfc850", "Sunday, 06-Nov-1994 08:49:37 GMT", rejected},
        ParseCase{"AsctimeWithZone", "Sun Nov  6 08:49:37 1994 GMT", rejected},
        ParseCase{"TrailingJunk", "Sun, 06 Nov 1994 08:49:37 GMT x", rejected},
        ParseCase{"BadMonthName", "Sun, 06 Noo 1994 08:49:37 GMT", rejected},
        ParseCase{"MissingComma", "Sun 06 Nov 1994 08:49:37 GMT", rejected},
        ParseCase{"DoubleBlank", "Sun,  06 Nov 1994 08:49:37 GMT", rejected},
        ParseCase{"ShortTime", "Sun, 06 Nov 1994 08:49 GMT", rejected},
        ParseCase{"SignedHour", "Sun, 06 Nov 1994 -8:49:37 GMT", rejected},
        ParseCase{"UnixSeconds", "784111777", rejected},
        ParseCase{"Empty", "", rejected},
        ParseCase{"TwoDates", "Sun, 06 Nov 1994 08:49:37 GMT, Sun, 06 Nov 1994 08:49:37 GMT", rejected}),
    test::CaseName());

// A file of 1000 bytes, last modified at nov_6_1994, with this tag.
const std::string etag = "\"3e8-5f\"";
// One day before the file's time; the file has changed since, so If-Modified-Since with it does
// not hold the body back.
const std::string before = "Sat, 05 Nov 1994 08:49:37 GMT";
// The very second of nov_6_1994, which counts as not modified since.
const std::string same = "Sun, 06 Nov 1994 08:49:37 GMT";
// One day after the file's time. It satisfies If-Modified-Since but not If-Range, which wants the
// exact time.
const std::string after = "Mon, 07 Nov 1994 08:49:37 GMT";
// A header that was not sent. This differs from one sent empty: an empty If-None-Match still keeps
// If-Modified-Since from being looked at.
const std::optional<std::string> none;

using Kind = FileDecision::Kind;

// Rows give offset and length only for a partial answer; the zeros left in the other rows are
// checked as well.
struct DecisionCase : test::CaseRow {
    FileRequestHeaders headers;
    Kind kind;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Words for the failure message, in place of bare enum values.
std::string kind_text(Kind kind) {
    switch (kind) {
    case Kind::not_modified: return "not_modified";
    case Kind::whole: return "whole";
    case Kind::partial: return "partial";
    case Kind::unsatisfiable: return "unsatisfiable";
    case Kind::precondition_failed: return "precondition_failed";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}


// Headers of a GET: If-None-Match, If-Modified-Since, If-Range, Range.
FileRequestHeaders get(std::optional<std::string> inm, std::optional<std::string> ims, std::optional<std::string> if_range,
                       std::optional<std::string> range) {
    // The leading true marks the request as a GET. The arguments are filled by position, and the
    // four headers share one type, so a swapped pair would compile unnoticed.
    return {true, std::move(inm), std::move(ims), std::move(if_range), std::move(range)};
}

// Headers of a request that is not a GET. It takes no If-Range, and none is put in its place.
FileRequestHeaders post(std::optional<std::string> inm, std::optional<std::string> ims, std::optional<std::string> range) {
    return {false, std::move(inm), std::move(ims), none, std::move(range)};
}

class FileAnswer : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(FileAnswer, FollowsThePreconditionOrder) {
    const DecisionCase& c = GetParam();
    // The tag begins with 3e8, hex for 1000, the size passed here. Tag and time are handed in
    // separately, so the tag's second half need not agree with nov_6_1994.
    FileDecision decision = decide_file_answer(c.headers, 1000, etag, nov_6_1994);
    ASSERT_EQ(kind_text(decision.kind), kind_text(c.kind));
    // Checked for every kind, so an answer that is not partial must leave offset and length at 0.
    EXPECT_EQ(decision.offset, c.offset);
    EXPECT_EQ(decision.length, c.length);
}

// If-None-Match is judged first: a hit gives not_modified on a GET and precondition_failed on a
// POST, and even a miss silences If-Modified-Since. Only then does If-Range decide whether Range
// counts; if it does not match, the whole file is sent, even for a range past the end. Weak tags
// match in If-None-Match but not in If-Range. A matching If-Range with bytes=500- gives offset 500
// and length 1000 - 500 = 500. On a POST, If-Modified-Since and Range are both ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileAnswer,
    ::testing::Values(
        DecisionCase{"NoHeaders", get(none, none, none, none), Kind::whole},
        DecisionCase{"Range", get(none, none, none, "bytes=0-99"), Kind::partial, 0, 100},
        DecisionCase{"RangeTheLastByte", get(none, none, none, "bytes=-1"), Kind::partial, 999, 1},
        DecisionCase{"RangePastTheEnd", get(none, none, none, "bytes=1000-"), Kind::unsatisfiable},
        DecisionCase{"SeveralRanges", get(none, none, none, "bytes=0-1,3-4"), Kind::whole},
        DecisionCase{"NoneMatchSameTag", get(etag, none, none, none), Kind::not_modified},
        DecisionCase{"NoneMatchWeakTagMatches", get("W/" + etag, none, none, none), Kind::not_modified},
        DecisionCase{"NoneMatchInList", get("\"a,b\", W/\"x\" ,\t" + etag, none, none, none), Kind::not_modified},
        DecisionCase{"NoneMatchStar", get("*", none, none, none), Kind::not_modified},
        DecisionCase{"NoneMatchOtherTag", get("\"3e8-60\"", none, none, none), Kind::whole},
        DecisionCase{"NoneMatchUnquotedTag", get("3e8-5f", none, none, none), Kind::whole},
        DecisionCase{"NoneMatchMalformedList", get(etag + " junk", none, none, none), Kind::whole},
        DecisionCase{"NoneMatchLowercaseWeakPrefix", get("w/" + etag, none, none, none), Kind::whole},
        DecisionCase{"NoneMatchOtherTagThenRange", get("\"x\"", none, none, "bytes=10-19"), Kind::partial, 10, 10},
        DecisionCase{"NoneMatchBeatsRange", get(etag, none, none, "bytes=10-19"), Kind::not_modified},
        DecisionCase{"NoneMatchMissBeatsModifiedSince", get("\"x\"", after, none, none), Kind::whole},
        DecisionCase{"NoneMatchEmptyStillSilencesModifiedSince", get("", after, none, none), Kind::whole},
        DecisionCase{"NoneMatchOnPost", post(etag, none, none), Kind::precondition_failed},
        DecisionCase{"NoneMatchMissOnPost", post("\"x\"", none, none), Kind::whole},
        DecisionCase{"ModifiedSinceSameSecond", get(none, same, none, none), Kind::not_modified},
        DecisionCase{"ModifiedSinceLater", get(none, after, none, none), Kind::not_modified},
        DecisionCase{"ModifiedSinceEarlier", get(none, before, none, none), Kind::whole},
        DecisionCase{"ModifiedSinceRfc850", get(none, "Sunday, 06-Nov-94 08:49:37 GMT", none, none), Kind::not_modified},
        DecisionCase{"ModifiedSinceAsctime", get(none, "Sun Nov  6 08:49:37 1994", none, none), Kind::not_modified},
        DecisionCase{"ModifiedSinceInvalidDate", get(none, "yesterday", none, none), Kind::whole},
        DecisionCase{"ModifiedSinceOnPost", post(none, after, none), Kind::whole},
        DecisionCase{"ModifiedSinceBeatsRange", get(none, after, none, "bytes=0-0"), Kind::not_modified},
        DecisionCase{"ModifiedSinceEarlierThenRange", get(none, before, none, "bytes=0-0"), Kind::partial, 0, 1},
        DecisionCase{"IfRangeSameTag", get(none, none, etag, "bytes=500-"), Kind::partial, 500, 500},
        DecisionCase{"IfRangeOtherTag", get(none, none, "\"3e8-60\"", "bytes=500-"), Kind::whole},
        DecisionCase{"IfRangeWeakTagNeverMatches", get(none, none, "W/" + etag, "bytes=500-"), Kind::whole},
        DecisionCase{"IfRangeMalformedTag", get(none, none, "\"3e8-5f", "bytes=500-"), Kind::whole},
        DecisionCase{"IfRangeSameDate", get(none, none, same, "bytes=500-"), Kind::partial, 500, 500},
        DecisionCase{"IfRangeSameDateAsctime", get(none, none, "Sun Nov  6 08:49:37 1994", "bytes=500-"),
                     Kind::partial, 500, 500},
        DecisionCase{"IfRangeLaterDate", get(none, none, after, "bytes=500-"), Kind::whole},
        DecisionCase{"IfRangeEarlierDate", get(none, none, before, "bytes=500-"), Kind::whole},
        DecisionCase{"IfRangeInvalidDate", get(none, none, "Sun, 06 Nov 1994", "bytes=500-"), Kind::whole},
        DecisionCase{"IfRangeUnquotedTag", get(none, none, "3e8-5f", "bytes=500-"), Kind::whole},
        DecisionCase{"IfRangeMatchUnsatisfiable", get(none, none, etag, "bytes=2000-"), Kind::unsatisfiable},
        DecisionCase{"IfRangeMissUnsatisfiable", get(none, none, "\"x\"", "bytes=2000-"), Kind::whole},
        DecisionCase{"IfRangeWithoutRange", get(none, none, etag, none), Kind::whole},
        DecisionCase{"IfRangeAfterNoneMatchMiss", get("\"x\"", none, etag, "bytes=0-9"), Kind::partial, 0, 10},
        DecisionCase{"RangeOnPost", post(none, none, "bytes=0-9"), Kind::whole}),
    test::CaseName());

}  // namespace
}  // namespace kitbay
