// The log's lane: entries written by a worker one group at a time, those
// made meanwhile together in the next; the copy showing each entry at once;
// each answer waiting for its own group; nothing lost when the service stops.
#include "accounts/log_lane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "accounts/log_archive.h"
#include "accounts/operation_log.h"
#include "support/manual_workers.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

ordered_json entry(const std::string& detail) {
    return {{"time", "2026-12-19 10:00:00"}, {"username", "li"}, {"ip", "10.0.0.1"}, {"action", "login"},
            {"detail", detail}};
}

// A writer that notes each group and writes it as the server does.
struct NotingWriter {
    std::vector<LogGroup> groups;
    bool fail = false;
    LogGroupWriter writer() {
        return [this](const AppPaths& paths, const LogGroup& group) -> LogGroupWritten {
            groups.push_back(group);
            if (fail) return std::nullopt;
            return write_log_group(paths, group);
        };
    }
};

template <class Logs>
std::vector<std::string> details(const Logs& logs) {
    std::vector<std::string> found;
    for (const ordered_json& one : logs) found.push_back(one["detail"]);
    return found;
}

class LogLaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        lane.run_on(workers.runner());
        lane.write_with(noted.writer());
    }

    // Whether the hold has let its answer go.
    static bool released(const std::shared_ptr<AnswerHold>& hold) {
        bool done = false;
        hold->when_done([&] { done = true; });
        return done;
    }

    std::string archive() { return read_file(archive_folder(dir.path() / "data") / "operations-2026-12.jsonl"); }

    TempDir dir;
    AppPaths paths = app_paths_in(dir.path().string());
    OperationLogCache log;
    LogLane lane{paths, log};
    ManualWorkers workers;
    NotingWriter noted;
};

TEST_F(LogLaneTest, EntriesMadeDuringAWriteGoTogetherIntoTheNext) {
    const auto first = lane.add(entry("one"), "");
    const auto second = lane.add(entry("two"), "");
    const auto third = lane.add(entry("three"), "D:\\软件\\a.exe");
    // The copy shows them all at once, the newest first.
    EXPECT_EQ(details(load_logs(paths, log)), (std::vector<std::string>{"three", "two", "one"}));
    ASSERT_EQ(workers.queued.size(), 1u) << "one write at a time";
    EXPECT_FALSE(released(first));

    workers.run_queued();
    EXPECT_FALSE(released(first)) << "released on the service thread, not by the worker";
    workers.run_posted();
    EXPECT_TRUE(released(first));
    EXPECT_FALSE(released(second));
    ASSERT_EQ(workers.queued.size(), 1u) << "the next group starts when the first is done";
    workers.run_queued();
    workers.run_posted();
    EXPECT_TRUE(released(second));
    EXPECT_TRUE(released(third));
    EXPECT_EQ(lane.unwritten(), nullptr);

    ASSERT_EQ(noted.groups.size(), 2u);
    ASSERT_EQ(noted.groups[1].archive_lines.size(), 1u);
    EXPECT_EQ(std::count(noted.groups[1].archive_lines[0].second.begin(), noted.groups[1].archive_lines[0].second.end(),
                         '\n'),
              1)
        << "two lines in one append";
    // The archive in the order made, the log the newest first, both whole.
    const std::string lines = archive();
    EXPECT_LT(lines.find("\"one\""), lines.find("\"two\""));
    EXPECT_LT(lines.find("\"two\""), lines.find("\"three\""));
    EXPECT_NE(lines.find(R"("path":"D:\\软件\\a.exe")"), std::string::npos) << lines;
    EXPECT_EQ(details(parse_json_text(read_file(dir.path() / "data" / log_file_name))),
              (std::vector<std::string>{"three", "two", "one"}));
}

TEST_F(LogLaneTest, WhatReadsTheArchiveWaitsForTheNewestGroup) {
    lane.add(entry("one"), "");
    lane.add(entry("two"), "");
    const auto reading = lane.unwritten();
    ASSERT_NE(reading, nullptr);
    workers.run_queued();
    workers.run_posted();
    EXPECT_FALSE(released(reading)) << "the second entry is not written yet";
    workers.run_queued();
    workers.run_posted();
    EXPECT_TRUE(released(reading));
}

TEST_F(LogLaneTest, AFailedWriteKeepsTheCopyWhileAnotherGroupWillCarryItsEntries) {
    noted.fail = true;
    lane.add(entry("one"), "");
    lane.add(entry("two"), "");
    workers.run_queued();
    workers.run_posted();
    EXPECT_EQ(details(load_logs(paths, log)), (std::vector<std::string>{"two", "one"}));
    noted.fail = false;
    workers.run_queued();
    workers.run_posted();
    // The second group's document holds the first group's entry too.
    EXPECT_EQ(details(parse_json_text(read_file(dir.path() / "data" / log_file_name))), (std::vector<std::string>{"two", "one"}));
}

TEST_F(LogLaneTest, AFailedWriteWithNothingAfterItReadsTheFileAgain) {
    noted.fail = true;
    const auto hold = lane.add(entry("one"), "");
    workers.run_queued();
    workers.run_posted();
    // The answer goes out as before: logging never fails what it logs.
    EXPECT_TRUE(released(hold));
    EXPECT_TRUE(load_logs(paths, log).empty());
}

TEST_F(LogLaneTest, AfterTheServiceStopsWhatItsWorkersNeverWroteIsWritten) {
    lane.add(entry("one"), "");
    lane.add(entry("two"), "");
    // The service stops: its queued work never runs, nor do its posts.
    workers.queued.clear();
    lane.flush();
    EXPECT_EQ(details(parse_json_text(read_file(dir.path() / "data" / log_file_name))), (std::vector<std::string>{"two", "one"}));
    const std::string lines = archive();
    EXPECT_LT(lines.find("\"one\""), lines.find("\"two\""));
    EXPECT_EQ(lane.unwritten(), nullptr);
}

TEST_F(LogLaneTest, AGroupAWorkerWroteIsNotWrittenAgainAtTheStop) {
    lane.add(entry("one"), "");
    workers.run_queued();  // written; its post is dropped as the service stops
    workers.posted.clear();
    lane.flush();
    EXPECT_EQ(noted.groups.size(), 1u);
    const std::string lines = archive();
    EXPECT_EQ(lines.find("\"one\""), lines.rfind("\"one\"")) << lines;
}

TEST(LogLaneAlone, WithoutWorkersEachEntryIsWrittenAtOnce) {
    TempDir dir;
    AppPaths paths = app_paths_in(dir.path().string());
    OperationLogCache log;
    LogLane lane{paths, log};
    EXPECT_EQ(lane.add(entry("one"), ""), nullptr);
    EXPECT_EQ(details(parse_json_text(read_file(dir.path() / "data" / log_file_name))), (std::vector<std::string>{"one"}));
}

}  // namespace
}  // namespace kitbay::test
