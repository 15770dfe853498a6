// Account changes made at once by many clients: none lost, and each entry in
// the log and in the archive, in one order, whatever writes took them together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/accounts_fixture.h"

namespace kitbay::test {
namespace {

class HttpLogWrites : public AccountsFixture {};

TEST_F(HttpLogWrites, EntriesFromManyClientsAreAllWrittenInOneOrder) {
    constexpr int clients = 8;
    constexpr int each = 10;
    from_admins_at_once(clients, [&](HttpClient& admin_client, int c) {
        for (int i = 0; i < each; ++i) {
            const std::string name = "user-" + std::to_string(c) + "-" + std::to_string(i);
            const HttpResult added =
                admin_client.post_json("/api/user/add", {{"username", name}, {"password", "pw-" + name}, {"role", "viewer"}});
            EXPECT_EQ(added.json()["success"], true) << added.body;
        }
    });

    const ordered_json log = logs();
    std::vector<std::string> added;
    for (const ordered_json& entry : log)
        if (entry["action"] == "user_add") added.push_back(entry["detail"]);
    EXPECT_EQ(added.size(), static_cast<std::size_t>(clients * each)) << log.dump();
    // Each client's own entries in the order it made them (the log newest first).
    for (int c = 0; c < clients; ++c) {
        std::vector<std::string> mine;
        for (const std::string& detail : added)
            if (detail.find("user-" + std::to_string(c) + "-") != std::string::npos) mine.push_back(detail);
        ASSERT_EQ(mine.size(), static_cast<std::size_t>(each));
        for (int i = 0; i < each; ++i)
            EXPECT_NE(mine[static_cast<std::size_t>(each - 1 - i)].find("user-" + std::to_string(c) + "-" + std::to_string(i)),
                      std::string::npos);
    }
    // Each change read the accounts as the one before left them: none is lost.
    const ordered_json users = admin->get("/api/users").json()["users"];
    EXPECT_EQ(users.size(), static_cast<std::size_t>(clients * each + 1)) << users.dump();
    // The archive holds the same entries in the same order.
    const HttpResult archived = admin->post_json("/api/logs/archive", {{"page_size", 500}});
    EXPECT_EQ(archived.json()["logs"], log);
}

}  // namespace
}  // namespace kitbay::test
