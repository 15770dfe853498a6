// Named pipes and devices named like installers, on a share or in a scanned
// folder: opening a pipe waits for a writer that never comes and a device
// like /dev/zero never ends, so nothing the server does may open either. The
// scan leaves them out, and every route over them answers at once without
// holding a worker.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "support/catalogue_fixture.h"
#include "support/http_client.h"
#include "support/server_files.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

class HttpSpecialFiles : public CatalogueFixture {
protected:
    void SetUp() override {
        // Windows keeps no pipes or devices among files; Wine's handling of
        // the Unix ones is not what a Windows PC would meet.
        if (testing_windows_program()) GTEST_SKIP() << "named pipes and devices are files on POSIX only";
        CatalogueFixture::SetUp();
        ASSERT_EQ(::mkfifo((share.path() / "tool.exe").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((share.path() / "package.msi").c_str(), 0600), 0);
        fs::create_symlink("/dev/zero", share.path() / "endless.exe");
        write_file(share.path() / "real.exe", "a real installer");
    }

    std::string on_share(const std::string& name) const { return server_path(share.path() / name); }

    void catalogue(const std::vector<std::string>& names) {
        ordered_json software = ordered_json::array();
        int id = 1;
        for (const std::string& name : names)
            software.push_back({{"id", "s" + std::to_string(id++)}, {"name", name}, {"filePath", on_share(name)},
                                {"fileSize", 0}, {"fileType", "exe"}});
        write_data_file("app_data.json",
                        ordered_json({{"categories", ordered_json::array()}, {"software", software}}).dump());
    }

    // The answer to a GET as far as its header within `seconds`, or a text saying there was none.
    std::string get_within(const std::string& target, int seconds) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: session_token=" +
                                    admin->session_token + "\r\nConnection: close\r\n\r\n";
        // The header block is enough: the status line says how the route answered.
        const std::string answer =
            raw_exchange_until(server->port(), request, "\r\n\r\n", std::chrono::seconds(seconds));
        return answer.find("\r\n\r\n") != std::string::npos ? answer
                                                            : "no answer within " + std::to_string(seconds) + " s";
    }

    static std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

    TempDir share{"kitbay-共享"};
    const std::vector<std::string> special = {"tool.exe", "package.msi", "endless.exe"};
};

TEST_F(HttpSpecialFiles, TheScanLeavesOutPipesAndDevices) {
    const HttpResult res = admin->post_json("/api/scan_folder", {{"folder_path", server_path(share.path())}});
    ASSERT_EQ(res.status, 200);
    const ordered_json answer = res.json();
    std::vector<std::string> names;
    for (const ordered_json& file : answer.at("files")) names.push_back(file.at("name").get<std::string>());
    EXPECT_EQ(names, std::vector<std::string>{"real.exe"}) << res.body;
}

TEST_F(HttpSpecialFiles, CataloguedPipesAndDevicesAreAnsweredAtOnce) {
    catalogue({"tool.exe", "package.msi", "endless.exe", "real.exe"});
    for (const std::string& name : special) {
        SCOPED_TRACE(name);
        const std::string query = path_query(on_share(name));
        EXPECT_EQ(status_line(get_within("/api/installer_icon" + query, 5)), "HTTP/1.1 404 Not Found");
        const std::string download = get_within("/api/download" + query, 5);
        EXPECT_EQ(download.find("HTTP/1.1 200"), std::string::npos) << status_line(download);
        EXPECT_NE(download.find("HTTP/1.1 "), std::string::npos) << download;
    }
    const HttpResult real = admin->get(download_target(on_share("real.exe")));
    EXPECT_EQ(real.status, 200);
    EXPECT_EQ(real.body, "a real installer");
}

TEST_F(HttpSpecialFiles, RequestsOverAPipeHoldNoWorker) {
    catalogue({"tool.exe", "real.exe"});
    // More requests than the server has workers, each once enough to hold one for ever.
    const std::string icon = "/api/installer_icon" + path_query(on_share("tool.exe"));
    std::vector<std::future<std::string>> icons;
    for (int i = 0; i < 20; ++i) icons.push_back(std::async(std::launch::async, [&] { return get_within(icon, 10); }));
    for (auto& answer : icons) EXPECT_EQ(status_line(answer.get()), "HTTP/1.1 404 Not Found");
    // A download needs a worker of its own.
    const std::string download = get_within(download_target(on_share("real.exe")), 5);
    EXPECT_EQ(status_line(download), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace kitbay::test
