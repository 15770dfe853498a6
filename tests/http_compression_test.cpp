// What a slow link gains: the page and the big answers of a page load arrive
// gzip-compressed to a browser that accepts it, the same once decompressed;
// installers never.
#include <gtest/gtest.h>

#include "support/accounts_fixture.h"
#include "support/gunzip.h"
#include "support/server_files.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

const RequestOptions gzip_accepted{{}, {}, {{"Accept-Encoding", "gzip, deflate, br"}}};

class HttpCompression : public AccountsFixture {
protected:
    HttpResult get(HttpClient& c, const std::string& target, const RequestOptions& options = gzip_accepted) {
        return c.request(http::verb::get, target, options);
    }
};

TEST_F(HttpCompression, ThePageArrivesCompressedAndTheSameToABrowserThatAcceptsIt) {
    HttpClient c = client();
    const std::string page = read_file(source_page());
    const HttpResult coded = get(c, "/");
    ASSERT_EQ(coded.status, 200);
    EXPECT_EQ(coded.header("Content-Encoding"), "gzip");
    EXPECT_EQ(coded.header("Vary"), "Accept-Encoding");
    EXPECT_EQ(coded.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_LT(coded.body.size(), page.size() / 3);
    EXPECT_TRUE(gunzip(coded.body) == page);

    // Revalidated as the page's no-cache asks: nothing is sent again.
    RequestOptions again = gzip_accepted;
    again.headers["If-None-Match"] = coded.header("ETag");
    EXPECT_EQ(get(c, "/", again).status, 304);

    const HttpResult plain = get(c, "/", {});
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.header("Content-Encoding"), "");
    EXPECT_EQ(plain.header("Vary"), "Accept-Encoding");
    EXPECT_NE(plain.header("ETag"), coded.header("ETag"));
    EXPECT_TRUE(plain.body == page);

    RequestOptions refused{{}, {}, {{"Accept-Encoding", "gzip;q=0, identity"}}};
    EXPECT_EQ(get(c, "/", refused).header("Content-Encoding"), "");
}

// A catalogue of many entries, as the page reads it, with an installer in it
// that every colleague downloads.
TEST_F(HttpCompression, BigAnswersArriveCompressedButInstallersNever) {
    const fs::path installer = server->app_dir() / "setup.exe";
    const std::string installer_bytes(64 * 1024, 'M');  // compresses to nothing, were it ever compressed
    write_file(installer, installer_bytes);
    ordered_json software = ordered_json::array();
    software.push_back({{"id", "s0"}, {"name", "安装包"}, {"filePath", server_path(installer)}});
    for (int i = 1; i < 200; ++i)
        software.push_back({{"id", "s" + std::to_string(i)}, {"name", "软件 " + std::to_string(i)},
                            {"filePath", "D:\\安装包\\软件" + std::to_string(i) + ".exe"}});
    write_data_file("app_data.json", ordered_json({{"categories", ordered_json::array()}, {"software", software}}).dump());

    const ordered_json ask{{"filename", "app_data.json"}};
    RequestOptions coded_post{ask.dump(), "application/json", {{"Accept-Encoding", "gzip"}}};
    RequestOptions plain_post{ask.dump(), "application/json", {}};
    const HttpResult coded = admin->request(http::verb::post, "/api/read_local", coded_post);
    const HttpResult plain = admin->request(http::verb::post, "/api/read_local", plain_post);
    ASSERT_EQ(plain.status, 200);
    ASSERT_EQ(plain.json()["success"], true) << plain.body;
    ASSERT_GT(plain.body.size(), 8192u);
    EXPECT_EQ(coded.header("Content-Encoding"), "gzip");
    EXPECT_EQ(coded.header("Vary"), "Accept-Encoding");
    EXPECT_EQ(plain.header("Content-Encoding"), "");
    EXPECT_TRUE(gunzip(coded.body) == plain.body);

    // A small answer goes as it is, and says that it could vary.
    const HttpResult counts = get(*admin, "/api/download_counts");
    EXPECT_EQ(counts.header("Content-Encoding"), "");
    EXPECT_EQ(counts.header("Vary"), "Accept-Encoding");

    const HttpResult download = get(*admin, download_target(server_path(installer)));
    ASSERT_EQ(download.status, 200);
    EXPECT_EQ(download.header("Content-Encoding"), "");
    EXPECT_TRUE(download.body == installer_bytes);
}

}  // namespace
}  // namespace kitbay::test
