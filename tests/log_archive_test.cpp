// The log's archive on disk: one line per entry in a file per month, lines
// that a crash cut off, and what a query selects in which order.
#include "accounts/log_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

ordered_json log_entry(const std::string& time, const std::string& username, const std::string& action,
                       const std::string& detail) {
    return {{"time", time}, {"username", username}, {"ip", "192.168.1.20"}, {"action", action}, {"detail", detail}};
}

fs::path month_file(const TempDir& data, const std::string& month) {
    return archive_folder(data.path()) / ("operations-" + month + ".jsonl");
}

// The details of what a query selects, in the order the archive gives them.
std::vector<std::string> details(const fs::path& data_dir, const ArchiveQuery& query = {}) {
    std::vector<std::string> found;
    scan_archive(data_dir, query, [&](const ArchivedEntry& entry) {
        found.push_back(entry.detail);
        return true;
    });
    return found;
}

// The writer makes an entry's line from the text the log's document holds of
// it, off the service thread: it must be the very line made from the entry.
struct LineCase : CaseRow {
    ordered_json entry;
    std::string path;
};

class ArchiveLineFromText : public ::testing::TestWithParam<LineCase> {};

TEST_P(ArchiveLineFromText, IsTheLineOfTheEntry) {
    const LineCase& row = GetParam();
    EXPECT_EQ(archive_line_text(document_element_text(row.entry), row.path), archive_line(row.entry, row.path).text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveLineFromText,
    ::testing::Values(
        LineCase{"a_login", log_entry("2026-12-20 03:04:05", "admin", "login", "登录成功"), ""},
        LineCase{"a_download_with_its_path",
                 log_entry("2026-12-20 03:04:05", "张 三", "download", "下载: Setup 工具.exe"),
                 "D:\\安装包\\Setup 工具.exe"},
        LineCase{"spaces_quotes_and_line_breaks_in_text",
                 log_entry("2026-12-20 03:04:05", "a \"b\" c", "upload", "line one\r\nline  two\t\\end"),
                 "C:\\a \"quoted\" folder\\x.exe"},
        LineCase{"bytes_that_are_not_utf8", log_entry("2026-12-20 03:04:05", "admin", "upload", "bad \xff\xfe name"),
                 "/srv/bad \xc3 name.exe"},
        LineCase{"members_that_are_not_text",
                 ordered_json({{"time", "2026-12-20 03:04:05"}, {"n", 42}, {"f", 2.5}, {"list", {1, "two", nullptr}},
                               {"inner", {{"k", "v w"}}}}),
                 "x.exe"}),
    CaseName());

TEST(LogArchive, EachEntryIsOneLineInTheFileOfItsMonth) {
    TempDir data;
    archive_entry(data.path(), log_entry("2026-11-30 23:59:59", "管理员", "login", "登录成功 (服务端)"), "");
    archive_entry(data.path(), log_entry("2026-12-01 00:00:00", "li", "download", "安装包.exe"), "D:\\软件\\安装包.exe");
    // A file name that is not UTF-8 must not break the line.
    archive_entry(data.path(), log_entry("2026-12-01 00:00:01", "li", "upload", std::string("bad\xff name")), "");

    EXPECT_EQ(read_file(month_file(data, "2026-11")),
              R"j({"time":"2026-11-30 23:59:59","username":"管理员","ip":"192.168.1.20","action":"login","detail":"登录成功 (服务端)"})j"
              "\n");
    const std::string december = read_file(month_file(data, "2026-12"));
    EXPECT_EQ(december.find(
                  R"({"time":"2026-12-01 00:00:00","username":"li","ip":"192.168.1.20","action":"download","detail":"安装包.exe","path":"D:\\软件\\安装包.exe"})"
                  "\n"),
              0u)
        << december;
    EXPECT_EQ(details(data.path()), (std::vector<std::string>{"bad\xEF\xBF\xBD name", "安装包.exe", "登录成功 (服务端)"}));
}

struct DamagedTail : CaseRow {
    const char* tail;  // what a crash left after the last whole line, no line break after it
};

class LogArchiveDamage : public ::testing::TestWithParam<DamagedTail> {};

// A crash in the middle of an append leaves a line cut off: readers skip it,
// and the next append starts a line of its own instead of gluing onto it.
TEST_P(LogArchiveDamage, ADamagedLastLineIsSkippedAndTheNextAppendIsWhole) {
    TempDir data;
    archive_entry(data.path(), log_entry("2026-12-01 10:00:00", "li", "login", "first"), "");
    {
        const fs::path file = month_file(data, "2026-12");
        write_file(file, read_file(file) + GetParam().tail);
    }
    EXPECT_EQ(details(data.path()), (std::vector<std::string>{"first"}));
    archive_entry(data.path(), log_entry("2026-12-01 10:00:02", "li", "logout", "next"), "");
    EXPECT_EQ(details(data.path()), (std::vector<std::string>{"next", "first"}));
    // The damage stays on a line of its own, the new entry on the next.
    const std::string text = read_file(month_file(data, "2026-12"));
    const std::string tail = std::string(GetParam().tail) + "\n{\"time\":\"2026-12-01 10:00:02\"";
    EXPECT_NE(text.find(tail), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogArchiveDamage,
    ::testing::Values(DamagedTail{{"cut_off_object"}, R"({"time":"2026-12-01 10:00:01","username":"li","ip":"1)"},
                      DamagedTail{{"cut_off_in_chinese"}, "{\"time\":\"2026-12-01 10:00:01\",\"detail\":\"\xE5\xAE"},
                      DamagedTail{{"member_missing"}, R"({"time":"2026-12-01 10:00:01","username":"li"})"},
                      DamagedTail{{"member_not_text"}, R"({"time":"2026-12-01 10:00:01","username":"li","ip":"x","action":"login","detail":5})"},
                      DamagedTail{{"not_json"}, "\x01\x02garbage"}),
    CaseName());

struct QueryCase : CaseRow {
    ArchiveQuery query;
    std::vector<std::string> details;
};

class LogArchiveQuery : public ::testing::TestWithParam<QueryCase> {};

// Months are read newest first, lines within a month last appended first.
TEST_P(LogArchiveQuery, SelectsNewestFirst) {
    TempDir data;
    archive_entry(data.path(), log_entry("2026-10-31 23:00:00", "admin", "user_add", "添加用户: Wang (viewer)"), "");
    archive_entry(data.path(), log_entry("2026-11-01 08:00:00", "wang", "login", "登录成功 (客户端)"), "");
    archive_entry(data.path(), log_entry("2026-11-15 09:30:00", "wang", "download", "Setup.exe"), "D:\\a\\Setup.exe");
    archive_entry(data.path(), log_entry("2026-11-15 09:31:00", "li", "download", "Setup.exe"), "D:\\b\\Setup.exe");
    archive_entry(data.path(), log_entry("2026-12-01 00:00:00", "li", "logout", "退出登录"), "");
    EXPECT_EQ(details(data.path(), GetParam().query), GetParam().details);
}

ArchiveQuery dates(const char* from, const char* to) {
    ArchiveQuery query;
    query.from = from;
    query.to = to;
    return query;
}

ArchiveQuery member(std::string ArchiveQuery::*which, const char* value) {
    ArchiveQuery query;
    query.*which = value;
    return query;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogArchiveQuery,
    ::testing::Values(
        QueryCase{{"everything"}, {}, {"退出登录", "Setup.exe", "Setup.exe", "登录成功 (客户端)", "添加用户: Wang (viewer)"}},
        QueryCase{{"one_month"}, dates("2026-11-01", "2026-11-30"), {"Setup.exe", "Setup.exe", "登录成功 (客户端)"}},
        QueryCase{{"days_are_inclusive"}, dates("2026-10-31", "2026-11-01"), {"登录成功 (客户端)", "添加用户: Wang (viewer)"}},
        QueryCase{{"from_only"}, dates("2026-11-15", ""), {"退出登录", "Setup.exe", "Setup.exe"}},
        QueryCase{{"to_only"}, dates("", "2026-10-31"), {"添加用户: Wang (viewer)"}},
        QueryCase{{"nothing_in_range"}, dates("2027-01-01", "2027-12-31"), {}},
        QueryCase{{"user_exact"}, member(&ArchiveQuery::username, "wang"), {"Setup.exe", "登录成功 (客户端)"}},
        QueryCase{{"user_not_a_part"}, member(&ArchiveQuery::username, "wan"), {}},
        QueryCase{{"action"}, member(&ArchiveQuery::action, "download"), {"Setup.exe", "Setup.exe"}},
        QueryCase{{"text_any_case"}, member(&ArchiveQuery::text, "WANG"), {"Setup.exe", "登录成功 (客户端)", "添加用户: Wang (viewer)"}},
        QueryCase{{"text_chinese"}, member(&ArchiveQuery::text, "退出"), {"退出登录"}},
        QueryCase{{"text_in_time"}, member(&ArchiveQuery::text, "09:31"), {"Setup.exe"}},
        QueryCase{{"one_file"}, member(&ArchiveQuery::path, "D:\\b\\Setup.exe"), {"Setup.exe"}}),
    CaseName());

TEST(LogArchive, APageCountsEverythingTheQuerySelects) {
    TempDir data;
    for (int i = 0; i < 7; ++i)
        archive_entry(data.path(), log_entry("2026-12-01 10:00:0" + std::to_string(i), "li", "login", "e" + std::to_string(i)), "");
    const ArchivePage second = read_archive_page(data.path(), {}, 2, 3);
    EXPECT_EQ(second.total, 7u);
    ASSERT_EQ(second.entries.size(), 3u);
    EXPECT_EQ(second.entries[0].detail, "e3");
    EXPECT_EQ(second.entries[2].detail, "e1");
    EXPECT_EQ(read_archive_page(data.path(), {}, 3, 3).entries.size(), 1u);
    EXPECT_EQ(read_archive_page(data.path(), {}, 4, 3).entries.size(), 0u);
}

TEST(LogArchive, NoArchiveSelectsNothing) {
    TempDir data;
    EXPECT_TRUE(details(data.path()).empty());
}

// An entry is a few hundred bytes; a line far beyond is damage, however it parses.
TEST(LogArchive, ALineOverTheBoundIsSkippedAndALongOneWithinIsRead) {
    TempDir data;
    archive_entry(data.path(), log_entry("2026-12-01 10:00:00", "li", "login", "first"), "");
    archive_entry(data.path(), log_entry("2026-12-01 10:00:01", "li", "upload", std::string(60 * 1024, 'a')), "");
    archive_entry(data.path(), log_entry("2026-12-01 10:00:02", "guest", "login_failed", std::string(65 * 1024, 'b')), "");
    archive_entry(data.path(), log_entry("2026-12-01 10:00:03", "li", "logout", "last"), "");
    EXPECT_EQ(details(data.path()), (std::vector<std::string>{"last", std::string(60 * 1024, 'a'), "first"}));
}

// A month that cannot be read costs only its own entries: the others are read and it is named.
TEST(LogArchive, AMonthThatCannotBeReadIsSkippedAndNamed) {
    TempDir data;
    archive_entry(data.path(), log_entry("2026-10-01 10:00:00", "li", "login", "october"), "");
    archive_entry(data.path(), log_entry("2026-12-01 10:00:00", "li", "login", "december"), "");
    fs::create_directories(month_file(data, "2026-11"));  // a folder where its file would be
    std::vector<std::string> found;
    std::vector<bool> months_whole;
    const std::vector<std::string> skipped = scan_archive(
        data.path(), {},
        [&](const ArchivedEntry& entry) {
            found.push_back(entry.detail);
            return true;
        },
        nullptr, [&](bool whole) { months_whole.push_back(whole); });
    EXPECT_EQ(found, (std::vector<std::string>{"december", "october"}));
    EXPECT_EQ(skipped, (std::vector<std::string>{"2026-11"}));
    EXPECT_EQ(months_whole, (std::vector<bool>{true, false, true}));

    const ArchivePage page = read_archive_page(data.path(), {}, 1, 50);
    EXPECT_EQ(page.total, 2u);
    EXPECT_EQ(page.skipped_months, (std::vector<std::string>{"2026-11"}));
}

// A month's file cut short while it is read: what it gave is to be forgotten.
TEST(LogArchive, AMonthThatFailsPartWayIsNamedAsNotReadWhole) {
    TempDir data;
    archive_entry(data.path(), log_entry("2026-11-01 10:00:00", "li", "login", "november"), "");
    // A MiB of lines, more than one block read, so that more is read after the cut.
    std::string december;
    for (int i = 0; i < 10000; ++i) december += log_entry("2026-12-01 10:00:00", "li", "login", "december").dump() + "\n";
    write_file(month_file(data, "2026-12"), december);
    std::vector<std::string> found;
    std::vector<bool> months_whole;
    const std::vector<std::string> skipped = scan_archive(
        data.path(), {},
        [&](const ArchivedEntry& entry) {
            if (found.empty()) fs::resize_file(month_file(data, "2026-12"), 0);
            found.push_back(entry.detail);
            return true;
        },
        nullptr, [&](bool whole) { months_whole.push_back(whole); });
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back(), "november");
    EXPECT_LT(found.size(), 10001u);
    EXPECT_EQ(skipped, (std::vector<std::string>{"2026-12"}));
    EXPECT_EQ(months_whole, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace kitbay::test
