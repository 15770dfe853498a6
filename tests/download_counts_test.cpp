// The counts answer joined from each file's text: the same bytes as the
// counts laid out value by value, for administrators and for others, and
// still after a count changes.
#include "catalogue/download_counts.h"

#include <gtest/gtest.h>

#include <string>

#include "server/json/json_text.h"

namespace kitbay::test {
namespace {

// What the answer held when it was laid out as one value.
std::string laid_out(const DownloadCounts& counts, bool admin) {
    ordered_json all = ordered_json::object();
    for (const auto& [path, count] : counts.all()) {
        ordered_json entry;
        entry["downloads"] = count.downloads;
        entry["users"] = count.users.size();
        entry["last_time"] = count.last_time;
        if (admin) entry["last_user"] = count.last_user;
        append_new_member(all, path, std::move(entry));
    }
    return single_line_text(all);
}

std::string joined(const DownloadCounts& counts, bool admin) {
    std::string text;
    counts.append_answer_text(text, admin);
    return text;
}

TEST(DownloadCountsAnswer, IsTheCountsLaidOutForEveryReader) {
    DownloadCounts counts;
    EXPECT_EQ(joined(counts, true), "{}");
    counts.count("D:\\软件\\微信 \"安装\".exe", "李四", "2026-12-19 10:00:00");
    counts.count("D:\\软件\\微信 \"安装\".exe", "admin", "2026-12-19 10:01:00");
    counts.count_older("\\\\share\\tools\\7z.exe", "王\t五", "2026-11-01 09:00:00");
    for (bool admin : {true, false}) EXPECT_EQ(joined(counts, admin), laid_out(counts, admin)) << admin;
    // A count that changes after its text was made is laid out again.
    counts.count("\\\\share\\tools\\7z.exe", "guest", "2026-12-19 11:00:00");
    DownloadCounts older;
    older.count_older("D:\\软件\\微信 \"安装\".exe", "old", "2026-01-01 00:00:00");
    counts.add_older(older);
    for (bool admin : {true, false}) EXPECT_EQ(joined(counts, admin), laid_out(counts, admin)) << admin;
    EXPECT_NE(joined(counts, true).find("\"downloads\": 3"), std::string::npos) << joined(counts, true);
}

}  // namespace
}  // namespace kitbay::test
