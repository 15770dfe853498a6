// Catalogued paths on a share that does not answer: the probe of such a path
// blocks (a double in the application's state), and everyone else is served
// meanwhile, by downloads and by the refresh of sizes alike.
#include <gtest/gtest.h>

#include <future>

#include "app/app.h"
#include "support/catalogue_fixture.h"
#include "support/held_gate.h"
#include "support/http_client.h"
#include "support/server_files.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

// Every path in a folder named "dead-share" waits at the gate until the test releases it.
class BlockingProbe {
public:
    PathFacts operator()(const std::string& path) {
        if (path.find("dead-share") != std::string::npos) gate_.wait_here();
        return probe_path(path);
    }

    bool someone_waits() { return gate_.someone_waits(); }
    void release() { gate_.release(); }

private:
    HeldGate gate_;
};

std::string raw_get(const std::string& target, const std::string& session_token) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: session_token=" + session_token +
           "\r\nConnection: close\r\n\r\n";
}

class SlowShare : public CatalogueFixture {
protected:
    void SetUp() override {
        ServerOptions options;
        options.prepare_app = [probe = probe](App& app) {
            app.catalogue.path_probe = [probe](const std::string& path) { return (*probe)(path); };
        };
        start_server(options);
        write_file(dead / "setup.exe", "on the share");
        write_file(healthy, "on the local disk");
    }

    void TearDown() override { probe->release(); }

    void catalogue(const std::vector<ordered_json>& software) {
        write_data_file("app_data.json",
                        ordered_json({{"categories", ordered_json::array()}, {"software", software}}).dump());
    }

    // What the server answers within five seconds, up to `expected`; a stalled server answers nothing.
    std::string answer_within_seconds(const std::string& request, const std::string& expected) {
        return raw_exchange_until(server->port(), request, expected, std::chrono::seconds(5));
    }

    std::string info_within_seconds() {
        return answer_within_seconds("GET /api/info HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                                     "\"success\"");
    }

    TempDir folder{"kitbay-share"};
    std::shared_ptr<BlockingProbe> probe = std::make_shared<BlockingProbe>();
    fs::path dead = folder.path() / "dead-share";
    fs::path healthy = folder.path() / "local.exe";
};

TEST_F(SlowShare, ADownloadFromItHoldsUpNoOtherRequest) {
    catalogue({{{"filePath", server_path(dead / "setup.exe")}}, {{"filePath", server_path(healthy)}}});
    HttpClient downloader = *admin;
    auto stalled =
        std::async(std::launch::async, [&] { return downloader.get(download_target(server_path(dead / "setup.exe"))); });
    ASSERT_TRUE(probe->someone_waits());

    const std::string info = info_within_seconds();
    EXPECT_EQ(info.rfind("HTTP/1.1 200", 0), 0u) << info;
    // Read to its end: the file is sent whole before the connection closes.
    const std::string other = answer_within_seconds(
        raw_get(download_target(server_path(healthy)), admin->session_token), "on the local disk");
    EXPECT_EQ(other.rfind("HTTP/1.1 200", 0), 0u) << other;

    probe->release();
    const HttpResult late = stalled.get();
    EXPECT_EQ(late.status, 200);
    EXPECT_EQ(late.body, "on the share");
    EXPECT_EQ(logs()[0]["detail"], "setup.exe");
}

TEST_F(SlowShare, ARefreshOfSizesHoldsUpNoOtherRequestAndKeepsWhatWasSavedMeanwhile) {
    catalogue({{{"id", "a"}, {"filePath", server_path(dead / "setup.exe")}, {"fileSize", 1}},
               {{"id", "b"}, {"filePath", server_path(healthy)}, {"fileSize", 1}}});
    auto refreshing = std::async(std::launch::async, [admin_client = *admin]() mutable {
        return admin_client.post_json("/api/refresh_sizes", ordered_json::object());
    });
    ASSERT_TRUE(probe->someone_waits());

    const std::string info = info_within_seconds();
    EXPECT_EQ(info.rfind("HTTP/1.1 200", 0), 0u) << info;
    // The page saves its own copy meanwhile: a category added, entry b gone, entry c new.
    ordered_json saved = {{"categories", {{{"id", "new"}}}},
                          {"software",
                           {{{"id", "a"}, {"filePath", server_path(dead / "setup.exe")}, {"fileSize", 1}},
                            {{"id", "c"}, {"filePath", server_path(healthy)}, {"fileSize", 2}}}}};
    const HttpResult save =
        admin->post_json("/api/save_local", {{"filename", "app_data.json"}, {"content", saved.dump()}});
    ASSERT_EQ(save.json()["success"], true) << save.body;

    probe->release();
    EXPECT_EQ(refreshing.get().body, R"({"success": true, "updated": 2, "message": "已刷新 2 个文件大小"})");
    const ordered_json document = data_json("app_data.json");
    EXPECT_EQ(document["categories"], saved["categories"]);
    ASSERT_EQ(document["software"].size(), 2u);
    EXPECT_EQ(document["software"][0]["fileSize"], std::string("on the share").size());
    EXPECT_EQ(document["software"][1]["id"], "c");
    EXPECT_EQ(document["software"][1]["fileSize"], std::string("on the local disk").size());
}

}  // namespace
}  // namespace kitbay::test
