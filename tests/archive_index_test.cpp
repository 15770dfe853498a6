// The index of the log's archive: a page of the whole archive read through it
// is the page the month files give when read whole, for every page of an
// archive with damage in it, after appends, and after a file is replaced.
#include "accounts/archive_index.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

std::string line(const std::string& time, const std::string& detail) {
    return ordered_json{{"time", time}, {"username", "li"}, {"ip", "10.0.0.1"}, {"action", "login"}, {"detail", detail}}
        .dump();
}

fs::path month_file(const TempDir& data, const std::string& month) {
    return archive_folder(data.path()) / ("operations-" + month + ".jsonl");
}

std::vector<std::string> details(const ArchivePage& page) {
    std::vector<std::string> found;
    for (const ArchivedEntry& entry : page.entries) found.push_back(entry.time + " " + entry.detail);
    return found;
}

// Every page of every size below asked through the index and without it.
void expect_pages_alike(ArchiveIndex& index, const TempDir& data) {
    // Small pages at a stride, as each plain read reads everything.
    for (const auto& [size, stride] : {std::pair{7u, 23u}, {50u, 1u}, {2000u, 1u}, {5000u, 1u}}) {
        const std::uint64_t total = read_archive_page(data.path(), {}, 1, size).total;
        for (std::uint64_t page = 1; page <= total / size + 2; page += (page + stride > total / size ? 1 : stride)) {
            const ArchivePage plain = read_archive_page(data.path(), {}, page, size);
            const ArchivePage indexed = index.page(data.path(), page, size);
            ASSERT_EQ(details(indexed), details(plain)) << "page " << page << " of " << size;
            ASSERT_EQ(indexed.total, plain.total) << "page " << page << " of " << size;
            ASSERT_EQ(indexed.skipped_months, plain.skipped_months);
        }
    }
}

// A month of many lines, with what crashes and floods leave among them.
std::string damaged_month(const std::string& month, int entries) {
    std::string text;
    for (int i = 0; i < entries; ++i) {
        const std::string time = month + "-01 10:00:" + std::to_string(i);
        text += line(time, "entry " + std::to_string(i)) + (i % 5 == 0 ? "\r\n" : "\n");
        if (i % 97 == 0) text += "{\"time\":\"cut off\n";
        if (i % 301 == 0) text += "\n";
        if (i == 1500) text += line(time, std::string(70 * 1024, 'f')) + "\n";  // over the line bound
        if (i == 1501) text += line(time, std::string(60 * 1024, 'w')) + "\n";  // within it
    }
    return text;
}

TEST(ArchiveIndex, EveryPageIsThePageOfTheWholeRead) {
    TempDir data;
    fs::create_directories(archive_folder(data.path()));
    write_file(month_file(data, "2026-10"), damaged_month("2026-10", 3000));
    write_file(month_file(data, "2026-11"), damaged_month("2026-11", 10));
    // The last line without its break, as a crash in an append leaves it.
    write_file(month_file(data, "2026-12"), damaged_month("2026-12", 2100) + line("2026-12-31 23:59:59", "unbroken"));
    ArchiveIndex index;
    expect_pages_alike(index, data);
    EXPECT_EQ(index.page(data.path(), 1, 1).entries.at(0).detail, "unbroken");
}

TEST(ArchiveIndex, LinesAppendedAreIndexedOnTheNextPage) {
    TempDir data;
    archive_entry(data.path(), ordered_json::parse(line("2026-12-01 10:00:00", "first")), "");
    ArchiveIndex index;
    EXPECT_EQ(index.page(data.path(), 1, 50).total, 1u);
    for (int i = 0; i < 3000; ++i)
        archive_entry(data.path(), ordered_json::parse(line("2026-12-01 10:00:01", std::to_string(i))), "");
    expect_pages_alike(index, data);
    EXPECT_EQ(index.indexed_entries().begin()->second, 3001u);
    // A line being appended, not ended yet, counts once it is whole.
    std::ofstream(month_file(data, "2026-12"), std::ios::binary | std::ios::app) << line("2026-12-01 10:00:02", "newest");
    expect_pages_alike(index, data);
    std::ofstream(month_file(data, "2026-12"), std::ios::binary | std::ios::app) << "\n";
    expect_pages_alike(index, data);
    EXPECT_EQ(index.indexed_entries().begin()->second, 3002u);
}

TEST(ArchiveIndex, AFileReplacedOrCutShortIsIndexedAgain) {
    TempDir data;
    fs::create_directories(archive_folder(data.path()));
    write_file(month_file(data, "2026-12"), damaged_month("2026-12", 2000));
    ArchiveIndex index;
    expect_pages_alike(index, data);
    // Longer than before, but not what was indexed: a copy put back by hand.
    write_file(month_file(data, "2026-12"), damaged_month("2026-12", 2500).replace(0, 1, " "));
    expect_pages_alike(index, data);
    write_file(month_file(data, "2026-12"), damaged_month("2026-12", 30));
    expect_pages_alike(index, data);
}

TEST(ArchiveIndex, AMonthThatCannotBeReadIsSkippedAndNamed) {
    TempDir data;
    archive_entry(data.path(), ordered_json::parse(line("2026-10-01 10:00:00", "october")), "");
    archive_entry(data.path(), ordered_json::parse(line("2026-12-01 10:00:00", "december")), "");
    fs::create_directories(month_file(data, "2026-11"));  // a folder where its file would be
    ArchiveIndex index;
    const ArchivePage page = index.page(data.path(), 1, 50);
    EXPECT_EQ(details(page), (std::vector<std::string>{"2026-12-01 10:00:00 december", "2026-10-01 10:00:00 october"}));
    EXPECT_EQ(page.skipped_months, (std::vector<std::string>{"2026-11"}));
}

TEST(ArchiveIndex, OnlyAQueryWithoutFiltersSelectsEverything) {
    EXPECT_TRUE(selects_everything({}));
    ArchiveQuery dated;
    dated.from = "2026-12-01";
    EXPECT_FALSE(selects_everything(dated));
    ArchiveQuery searched;
    searched.text = "li";
    EXPECT_FALSE(selects_everything(searched));
}

}  // namespace
}  // namespace kitbay::test
