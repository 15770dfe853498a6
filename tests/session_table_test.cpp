// Sessions end when their cookie does, a week after login, and each notes its
// last request.
#include "accounts/session_table.h"

#include <gtest/gtest.h>

namespace kitbay {
namespace {

using Clock = SessionTable::Clock;

SessionRecord record_of(const std::string& name) { return {name, "admin", "2026-01-01 09:00:00", "127.0.0.1", true}; }

std::vector<std::string> listed_names(const SessionTable& sessions) {
    std::vector<std::string> names;
    for (const auto& entry : get_online_users(sessions, "")) names.push_back(entry["username"]);
    return names;
}

TEST(SessionTable, ASessionEndsAWeekAfterItsLoginAndLeavesTheListing) {
    SessionTable sessions;
    const Clock::time_point login = Clock::now();
    sessions.insert("old", record_of("old"), login);
    sessions.insert("new", record_of("new"), login + std::chrono::hours(1));

    const Clock::time_point just_before = login + SessionTable::lifetime - std::chrono::seconds(1);
    EXPECT_NE(sessions.find("old", just_before), nullptr);
    // In use all week long, it ends all the same, as its cookie does.
    sessions.note_use("old", "2026-01-07 08:59:59", just_before);
    const Clock::time_point week_later = login + SessionTable::lifetime;
    EXPECT_EQ(sessions.find("old", week_later), nullptr);
    EXPECT_NE(sessions.find("new", week_later), nullptr);

    sessions.note_use("", "", week_later);
    EXPECT_EQ(listed_names(sessions), (std::vector<std::string>{"new"}));
    EXPECT_EQ(sessions.size(), 1u);
}

TEST(SessionTable, ListsEachSessionsLastUse) {
    SessionTable sessions;
    const Clock::time_point login = Clock::now();
    sessions.insert("a", record_of("a"), login);
    sessions.insert("b", record_of("b"), login);
    sessions.note_use("b", "2026-01-03 10:30:00", login + std::chrono::hours(49));

    const ordered_json list = get_online_users(sessions, "b");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["last_use"], "2026-01-01 09:00:00");  // never used since its login
    EXPECT_EQ(list[1]["last_use"], "2026-01-03 10:30:00");
    EXPECT_EQ(list[1]["current"], true);
    EXPECT_EQ(list[1].back(), "2026-01-03 10:30:00");  // the new member comes last
}

}  // namespace
}  // namespace kitbay
