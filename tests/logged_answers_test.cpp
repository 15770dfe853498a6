// Answers of logged actions over real sockets, with the log's writes held by
// a double: an answer waits for its entry's write while the server serves
// others, the entries made meanwhile go into one write, and entries still
// waiting when the server stops are written before it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "support/accounts_fixture.h"
#include "support/raw_connection.h"
#include "support/server_files.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Holds the first write made once armed until the test opens it; notes every group.
struct HeldWriter {
    std::atomic<bool> armed{false};
    std::promise<void> entered;
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::mutex mutex;
    std::vector<std::string> groups;  // each group's archive lines

    LogGroupWriter writer() {
        return [this](const AppPaths& paths, const LogGroup& group) -> LogGroupWritten {
            if (armed.exchange(false)) {
                entered.set_value();
                opened.wait();
            }
            std::string lines;
            for (const auto& [month, text] : group.archive_lines) lines += text + "\n";
            {
                std::lock_guard<std::mutex> lock(mutex);
                groups.push_back(lines);
            }
            return write_log_group(paths, group);
        };
    }
    void let_go() {
        try {
            open.set_value();
        } catch (const std::future_error&) {
        }
    }
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return groups;
    }
};

std::string failed_login(const std::string& name) {
    const std::string body = ordered_json{{"username", name}, {"password", "x"}}.dump();
    return "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

class LoggedAnswers : public AccountsFixture {
protected:
    void SetUp() override {
        ServerOptions options;
        options.prepare_app = [this](App& app) { app.accounts.log_lane.write_with(held.writer()); };
        start_server(options);
    }
    void TearDown() override { held.let_go(); }

    // A failed login whose entry's write is held, then `more` made meanwhile;
    // returns their connections once every entry is in the log's copy.
    std::vector<std::unique_ptr<RawConnection>> logins_behind_a_held_write(int more) {
        held.armed = true;
        std::vector<std::unique_ptr<RawConnection>> made;
        for (int i = 0; i <= more; ++i) {
            made.push_back(std::make_unique<RawConnection>(server->port()));
            made.back()->send(failed_login("ghost-" + std::to_string(i + 1)));
            if (i == 0) held.entered.get_future().wait();
        }
        // The admin's page waits for nothing; the admin's own login is in it too.
        const std::size_t expected = static_cast<std::size_t>(2 + more);
        for (int i = 0; i < 500 && logs().size() < expected; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_GE(logs().size(), expected) << logs().dump();
        return made;
    }

    HeldWriter held;
};

TEST_F(LoggedAnswers, AnAnswerWaitsForItsEntrysWriteWhileOthersAreServed) {
    const auto logins = logins_behind_a_held_write(2);
    HttpClient other = client();
    EXPECT_EQ(other.get("/api/info").status, 200) << "the service thread does not wait on the write";
    RawConnection& first = *logins[0];
    EXPECT_FALSE(first.closed_within(50ms)) << first.received();
    EXPECT_TRUE(first.received().empty()) << first.received();

    held.let_go();
    for (const auto& waiting : logins)
        EXPECT_NE(waiting->read_until("用户名或密码错误").find("用户名或密码错误"), std::string::npos)
            << waiting->received();
    const std::vector<std::string> groups = held.seen();
    ASSERT_GE(groups.size(), 2u);
    const std::string& together = groups[groups.size() - 1];
    EXPECT_NE(together.find("ghost-2"), std::string::npos) << together;
    EXPECT_NE(together.find("ghost-3"), std::string::npos) << together;
}

TEST_F(LoggedAnswers, EntriesStillWaitingWhenTheServerStopsAreWritten) {
    const auto logins = logins_behind_a_held_write(1);
    // The stop begins while the first write is held, and lets it go later:
    // the second entry's write then has no worker left to run it.
    std::thread stopping([this] { server.reset(); });
    std::this_thread::sleep_for(200ms);
    held.let_go();
    stopping.join();
    std::string all;
    for (const std::string& group : held.seen()) all += group;
    EXPECT_NE(all.find("ghost-1"), std::string::npos) << all;
    EXPECT_NE(all.find("ghost-2"), std::string::npos) << all;
}

}  // namespace
}  // namespace kitbay::test
