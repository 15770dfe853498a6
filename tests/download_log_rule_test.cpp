// Which download answers are logged: only those that send the file, and one
// download fetched in several ranges once, with the clock set by each row.
#include "catalogue/download_log_rule.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/case_names.h"

namespace kitbay::test {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Rows that name no path of their own use this one, so another_path_logs can change the path alone
// and show that an entry belongs to a session and a path together.
const char* const installer = "D:\\pkg\\setup.exe";

enum class Sent { get, head, not_modified, unsatisfiable, range_from_start, range_past_start, failure };

// The three values are, in order, whether the request was a HEAD, the status sent and the offset
// of the first byte sent.
DownloadAnswer answer_of(Sent sent) {
    switch (sent) {
        case Sent::get: return {false, 200, 0};
        case Sent::head: return {true, 200, 0};
        case Sent::not_modified: return {false, 304, 0};
        case Sent::unsatisfiable: return {false, 416, 0};
        case Sent::range_from_start: return {false, 206, 0};
        // Differs from range_from_start only in the offset, so where rows expect different results
        // for the two, the offset alone decides.
        case Sent::range_past_start: return {false, 206, 100000};
        case Sent::failure: return {false, 500, 0};
    }
    // Each enumerator returns from the switch; this line gives the function a value on the path
    // after it, which the language still allows for an enum.
    return {};
}

// An answer given `at` after the row's start.
struct Served {
    const char* session;
    Sent sent;
    DownloadLogRule::Clock::duration at;
    const char* path = installer;
};

// The answers in `before` only build up the rule's memory. `logged` is the expected result for
// `last` alone, so whether an earlier answer left an entry shows only through what `last` gets.
struct LogRuleCase : CaseRow {
    std::vector<Served> before;
    Served last;
    bool logged;
};

class DownloadLogRuleCases : public ::testing::TestWithParam<LogRuleCase> {};

TEST_P(DownloadLogRuleCases, LogsOnlyWhatStartsADownload) {
    const LogRuleCase& row = GetParam();
    DownloadLogRule rule;
    // The time is passed to the rule and not read from a clock, so a row can stand one second
    // short of the window's end without waiting. All offsets of a row count from this one point.
    const DownloadLogRule::Clock::time_point start{minutes(60)};
    // Replayed in the order written, on a rule made fresh for the row, with the results dropped.
    for (const Served& earlier : row.before)
        rule.logs(earlier.session, earlier.path, answer_of(earlier.sent), start + earlier.at);
    EXPECT_EQ(rule.logs(row.last.session, row.last.path, answer_of(row.last.sent), start + row.last.at), row.logged);
}

// 9 min 59 s is still inside the window, while the row at exactly minutes(10) logs again: an entry
// covers ages below ten minutes, not ten minutes itself.
const auto almost_ten_minutes = minutes(10) - seconds(1);

// An `at` of {} is the row's start. The renewal rows turn on which answer the window counts from.
// With a get at 0 and a range at 9 minutes, a range at 11 is only 2 minutes after the last range
// but 11 after the get, so it logs. With gets at 0 and 8, a range at 12 is 4 minutes after the
// second get and does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadLogRuleCases,
    ::testing::Values(
        LogRuleCase{"get_logs", {}, {"s1", Sent::get, {}}, true},
        LogRuleCase{"head_does_not", {}, {"s1", Sent::head, {}}, false},
        LogRuleCase{"not_modified_does_not", {}, {"s1", Sent::not_modified, {}}, false},
        LogRuleCase{"unsatisfiable_range_does_not", {}, {"s1", Sent::unsatisfiable, {}}, false},
        LogRuleCase{"failure_page_logs", {}, {"s1", Sent::failure, {}}, true},
        LogRuleCase{"range_from_start_logs", {}, {"s1", Sent::range_from_start, {}}, true},
        LogRuleCase{"range_from_start_after_a_get_logs",
                    {{"s1", Sent::get, {}}},
                    {"s1", Sent::range_from_start, seconds(5)},
                    true},
        LogRuleCase{"range_past_start_with_no_earlier_entry_logs", {}, {"s1", Sent::range_past_start, {}}, true},
        LogRuleCase{"range_past_start_after_a_get_does_not",
                    {{"s1", Sent::get, {}}},
                    {"s1", Sent::range_past_start, almost_ten_minutes},
                    false},
        LogRuleCase{"range_past_start_after_a_range_from_start_does_not",
                    {{"s1", Sent::range_from_start, {}}},
                    {"s1", Sent::range_past_start, seconds(1)},
                    false},
        LogRuleCase{"eight_ranges_are_one_download",
                    {{"s1", Sent::range_from_start, {}},
                     {"s1", Sent::range_past_start, {}},
                     {"s1", Sent::range_past_start, {}},
                     {"s1", Sent::range_past_start, {}},
                     {"s1", Sent::range_past_start, {}},
                     {"s1", Sent::range_past_start, {}},
                     {"s1", Sent::range_past_start, {}}},
                    {"s1", Sent::range_past_start, seconds(1)},
                    false},
        LogRuleCase{"range_past_start_ten_minutes_after_the_get_logs",
                    {{"s1", Sent::get, {}}},
                    {"s1", Sent::range_past_start, minutes(10)},
                    true},
        // Ranges that continue the download do not stretch the window of its entry.
        LogRuleCase{"continuing_ranges_do_not_renew_the_entry",
                    {{"s1", Sent::get, {}}, {"s1", Sent::range_past_start, minutes(9)}},
                    {"s1", Sent::range_past_start, minutes(11)},
                    true},
        LogRuleCase{"range_past_start_after_a_head_logs",
                    {{"s1", Sent::head, {}}},
                    {"s1", Sent::range_past_start, seconds(1)},
                    true},
        LogRuleCase{"range_past_start_after_a_not_modified_logs",
                    {{"s1", Sent::not_modified, {}}},
                    {"s1", Sent::range_past_start, seconds(1)},
                    true},
        LogRuleCase{"another_session_logs", {{"s1", Sent::get, {}}}, {"s2", Sent::range_past_start, seconds(1)}, true},
        LogRuleCase{"another_path_logs",
                    {{"s1", Sent::get, {}, "D:\\pkg\\other.exe"}},
                    {"s1", Sent::range_past_start, seconds(1)},
                    true},
        LogRuleCase{"a_later_get_renews_the_entry",
                    {{"s1", Sent::get, {}}, {"s1", Sent::get, minutes(8)}},
                    {"s1", Sent::range_past_start, minutes(12)},
                    false},
        LogRuleCase{"another_session_does_not_keep_this_one_alive",
                    {{"s1", Sent::get, {}}, {"s2", Sent::get, minutes(8)}},
                    {"s1", Sent::range_past_start, minutes(12)},
                    true}),
    CaseName());

// Stale entries go: a full day of downloads by new sessions leaves the
// memory holding only the last ten minutes, and what it dropped logs again.
TEST(DownloadLogRule, ForgetsWhatTheWindowNoLongerCovers) {
    DownloadLogRule rule;
    DownloadLogRule::Clock::time_point now{};
    for (int i = 0; i < 24 * 60; ++i) {
        // A new session each minute, so every get adds an entry of its own and none renews an
        // older one.
        EXPECT_TRUE(rule.logs("s" + std::to_string(i), installer, answer_of(Sent::get), now)) << i;
        now += minutes(1);
    }
    // remembered() is given no time, so this is what the last call, at minute 1439, left behind:
    // s1430, nine minutes old, up to s1439 make ten. s1429 was exactly ten minutes old by then and
    // is gone.
    EXPECT_EQ(rule.remembered(), 10u);
    // `now` is minute 1440 here. The entry of s0 dates from minute 0, so its range counts as a new
    // download, while s1439 was served one minute ago and its range continues that one.
    EXPECT_TRUE(rule.logs("s0", installer, answer_of(Sent::range_past_start), now));
    EXPECT_FALSE(rule.logs("s1439", installer, answer_of(Sent::range_past_start), now));
}

// A client that downloads the same file back to back, thousands of times
// within the window, is one pair: it holds one record, not one per download.
TEST(DownloadLogRule, AFileDownloadedAgainAndAgainIsRememberedOnce) {
    DownloadLogRule rule;
    DownloadLogRule::Clock::time_point now{};
    for (int i = 0; i < 10000; ++i) {
        // A whole file sent again logs each time, even though the pair is already remembered; only
        // ranges past the start can be taken as a continuation.
        EXPECT_TRUE(rule.logs("s1", installer, answer_of(Sent::get), now));
        now += std::chrono::milliseconds(1);
    }
    EXPECT_EQ(rule.remembered(), 1u);
    // Renewed at its last download: a range nine minutes later still continues it.
    EXPECT_FALSE(rule.logs("s1", installer, answer_of(Sent::range_past_start), now + minutes(9)));
    // Twenty minutes after the loop the entry has run out, and the range asked about just above
    // has not renewed it. The later time is asked last so that the clock the rule sees never runs
    // backwards.
    EXPECT_TRUE(rule.logs("s1", installer, answer_of(Sent::range_past_start), now + minutes(20)));
}

}  // namespace
}  // namespace kitbay::test
