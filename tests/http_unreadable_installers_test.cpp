// Installers that end or hang the reader (a damaged package on a share, an
// upload of one): the server reads them in a helper process, here a double
// whose file names say how it fails. The server answers throughout, the file
// is catalogued and scanned with its facts saying unreadable, and a start
// afterwards neither dies nor asks the reader about it again. The double is
// set in the application, so the server always runs in this process: the
// suite's name keeps it out of the runs against a separate program.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "server/system/utf8_path.h"
#include "support/catalogue_fixture.h"
#include "support/server_files.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

class UnreadableInstallersOverHttp : public CatalogueFixture {
protected:
    void SetUp() override { start({}); }

    void start(std::function<void(const fs::path& app_dir)> before_start) {
        ServerOptions options;
        options.installer_reader = KITBAY_READER_DOUBLE;
        options.before_start = std::move(before_start);
        start_server(options);
    }

    std::string on_share(const std::string& name, const std::string& content = "package bytes") {
        write_file(share.path() / fs::u8path(name), content);
        return server_path(share.path() / fs::u8path(name));
    }

    // How often the reader was asked about the file.
    static int asked(const fs::path& file) {
        std::ifstream lines(fs::path(file).concat(".asked"));
        int count = 0;
        for (std::string line; std::getline(lines, line);) ++count;
        return count;
    }

    TempDir share{"kitbay-共享"};
};

TEST_F(UnreadableInstallersOverHttp, AnUploadThatEndsTheReaderIsCataloguedAsUnreadable) {
    const HttpResult answer = upload({{"file", std::string("crash-安装包.msi"), "damaged package"}});
    ASSERT_EQ(answer.status, 200);
    const ordered_json uploaded = answer.json();
    EXPECT_EQ(uploaded["success"], true) << answer.body;
    EXPECT_EQ(uploaded["software"]["name"], "crash-安装包");
    EXPECT_EQ(uploaded["facts"]["unreadable"], true) << answer.body;
    EXPECT_EQ(data_json("app_data.json")["software"].size(), 1u);

    EXPECT_EQ(client().get("/api/info").status, 200);
    const HttpResult next = upload({{"file", std::string("named.exe"), "a program"}});
    EXPECT_EQ(next.json()["software"]["name"], "示例软件") << next.body;
}

TEST_F(UnreadableInstallersOverHttp, AScanNamesTheFileUnreadableAndReadsTheOthers) {
    on_share("crash.msi");
    on_share("named.exe");
    const HttpResult res = admin->post_json("/api/scan_folder", {{"folder_path", server_path(share.path())}});
    ASSERT_EQ(res.status, 200);
    const ordered_json answer = res.json();
    ASSERT_EQ(answer["files"].size(), 2u) << res.body;
    for (const ordered_json& file : answer["files"]) {
        if (file["name"] == "crash.msi") {
            EXPECT_EQ(file["facts"], (ordered_json{{"unreadable", true}})) << res.body;
        } else {
            EXPECT_EQ(file["facts"]["product_name"], "示例软件") << res.body;
        }
    }
}

TEST_F(UnreadableInstallersOverHttp, AStartAfterwardsNeitherDiesNorAsksAgain) {
    const std::string bad = on_share("crash.msi");
    write_data_file("app_data.json", catalogue_of({bad}).dump());
    ASSERT_EQ(admin->post_json("/api/recompute_facts", {{"path", ""}}).json()["success"], true);
    const ordered_json fact = fact_when_known(bad);
    EXPECT_EQ(fact["unreadable"], true) << fact.dump();
    const int asked_before = asked(share.path() / "crash.msi");
    EXPECT_GT(asked_before, 0);

    // The next start finds the same data, and a file it has not read yet
    // after the unreadable one.
    const std::string facts_text = read_file(server->data_dir() / "installer_facts.json");
    const std::string good = on_share("named.exe");
    server.reset();
    start([&](const fs::path& app_dir) {
        write_file(app_dir / "data" / "installer_facts.json", facts_text);
        write_file(app_dir / "data" / "app_data.json", catalogue_of({bad, good}).dump());
    });
    EXPECT_EQ(fact_when_known(good)["product_name"], "示例软件");
    EXPECT_EQ(fact_when_known(bad)["unreadable"], true);
    EXPECT_EQ(asked(share.path() / "crash.msi"), asked_before);
}

}  // namespace
}  // namespace kitbay::test
