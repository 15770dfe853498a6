#pragma once
// A fresh server whose seeded admin account has a known password, with the
// steps that account tests repeat: logging in, adding accounts, reading and
// writing the data files.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/json/json_text.h"
#include "support/http_client.h"
#include "support/test_server.h"

namespace kitbay::test {

// The seed password the account tests hand the server (KITBAY_ADMIN_PASSWORD).
inline const std::string seed_admin_password = "Seed-Admin-2024";

// A client bound to 127.0.0.2: the server sees a remote (LAN) peer.
inline const std::string remote_source = "127.0.0.2";

// How many entries of a page of the log are downloads.
std::size_t download_entries(const ordered_json& logs);

// The member names of a JSON object, in order.
std::vector<std::string> member_names(const ordered_json& object);

class AccountsFixture : public ::testing::Test {
protected:
    void SetUp() override;
    // Starts the server with these options, the seed password added, and logs the admin in.
    void start_server(ServerOptions options);
    // Stops the server and starts a new one on a copy of its data folder, as
    // the next run of the program finds it, and logs the admin in again.
    void restart_server();

    // A client without a session, from 127.0.0.1 (local) or another address.
    HttpClient client(const std::string& source = "127.0.0.1") const;

    // Posts /api/login with that name and password.
    static HttpResult login(HttpClient& client, const std::string& username, const std::string& password);

    // A client that has logged in; the test fails at once when the login does not succeed.
    HttpClient logged_in(const std::string& username, const std::string& password,
                         const std::string& source = "127.0.0.1") const;

    // Adds an account through the admin client; fails the test unless it was added.
    void add_user(const std::string& username, const std::string& password, const std::string& role = "viewer");

    // A data file's parsed content, and whether it exists.
    ordered_json data_json(const std::string& name) const;
    bool data_file_exists(const std::string& name) const;
    void write_data_file(const std::string& name, const std::string& text) const;

    // The operation log as /api/logs gives it to the admin (one page of up to 5000 entries).
    ordered_json logs();

    // Runs `work` at once on `clients` threads, each with an administrator's
    // session of its own, and waits for all of them.
    void from_admins_at_once(int clients, const std::function<void(HttpClient& admin, int client)>& work);

    std::unique_ptr<TestServer> server;
    // Logged in as admin from the server machine.
    std::unique_ptr<HttpClient> admin;
};

}  // namespace kitbay::test
