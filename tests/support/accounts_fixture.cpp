/*
 * Drives a real test server over HTTP for the account tests. SetUp goes through start_server,
 * which starts the server and then stores a logged-in admin client; add_user and logs post through
 * that client, so they need a start that succeeded. The data file helpers bypass HTTP and work on
 * the server's data folder directly. restart_server replaces both the server and the admin client,
 * so a client made earlier was built with the old server's port.
 */
#include "support/accounts_fixture.h"

#include <filesystem>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace kitbay::test {

std::size_t download_entries(const ordered_json& logs) {
    std::size_t count = 0;
    // The comparison gives a bool that adds as 0 or 1: the actions login, download, download count
    // as 2.
    for (const ordered_json& entry : logs) count += entry["action"] == "download";
    return count;
}


std::vector<std::string> member_names(const ordered_json& object) {
    std::vector<std::string> names;
    for (const auto& member : object.items()) names.push_back(member.key());
    return names;
}

void AccountsFixture::SetUp() { start_server({}); }

void AccountsFixture::start_server(ServerOptions options) {
    // Replaces any admin password already in the options, because the login below uses this same
    // constant.
    options.env["KITBAY_ADMIN_PASSWORD"] = seed_admin_password;
    server = start_test_server(options);
    admin = std::make_unique<HttpClient>(logged_in("admin", seed_admin_password));
}

void AccountsFixture::restart_server() {
    namespace fs = std::filesystem;
    // The folder is copied while the server object still exists, since data_dir() is asked of it.
    // The hook below captures this local by reference, so it has to run before the function
    // returns.
    TempDir kept("kitbay-kept");
    fs::copy(server->data_dir(), kept.path() / "data", fs::copy_options::recursive);
    server.reset();
    ServerOptions options;
    options.before_start = [&](const fs::path& app_dir) {
        // Without overwrite_existing the copy would fail on a file that the new data folder
        // already holds.
        fs::copy(kept.path() / "data", app_dir / "data",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    };
    start_server(options);
}

HttpClient AccountsFixture::client(const std::string& source) const { return HttpClient(server->port(), source); }

HttpResult AccountsFixture::login(HttpClient& client, const std::string& username, const std::string& password) {
    return client.post_json("/api/login", {{"username", username}, {"password", password}});
}

HttpClient AccountsFixture::logged_in(const std::string& username, const std::string& password,
                                      const std::string& source) const {
    HttpClient result = client(source);
    HttpResult answer = login(result, username, password);
    EXPECT_EQ(answer.json()["success"], true) << username << ": " << answer.body;
    // EXPECT_EQ only records the failure, and ASSERT_EQ cannot be used in a function that returns
    // a value, so the throw is what stops the test here.
    if (answer.json()["success"] != true) throw std::runtime_error("login failed: " + answer.body);
    return result;
}

void AccountsFixture::add_user(const std::string& username, const std::string& password, const std::string& role) {
    HttpResult answer =
        admin->post_json("/api/user/add", {{"username", username}, {"password", password}, {"role", role}});
    ASSERT_EQ(answer.json()["success"], true) << answer.body;
}

ordered_json AccountsFixture::data_json(const std::string& name) const {
    return parse_json_text(read_file(server->data_dir() / name));
}

bool AccountsFixture::data_file_exists(const std::string& name) const {
    return std::filesystem::exists(server->data_dir() / name);
}

void AccountsFixture::write_data_file(const std::string& name, const std::string& text) const {
    write_file(server->data_dir() / name, text);
}

void AccountsFixture::from_admins_at_once(int clients, const std::function<void(HttpClient&, int)>& work) {
    std::vector<HttpClient> admins;
    // The logins run one after another before a thread starts, so only the work overlaps. The
    // vector has also stopped growing by then, which keeps the references to its elements valid.
    for (int c = 0; c < clients; ++c) admins.push_back(logged_in("admin", seed_admin_password));
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads run; the rest may
    // be references because the joins come before the return.
    for (int c = 0; c < clients; ++c) threads.emplace_back([&, c] { work(admins[static_cast<std::size_t>(c)], c); });
    for (std::thread& thread : threads) thread.join();
}

ordered_json AccountsFixture::logs() {
    HttpResult answer = admin->post_json("/api/logs", {{"page_size", 5000}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json()["logs"];
}

}  // namespace kitbay::test
