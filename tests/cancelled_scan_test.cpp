// A scan whose client goes away (the page's 取消) ends on the server too: a
// tree too big to walk while the test runs (a double of the scan's listing)
// holds every worker until the scans' clients leave, and the scan after them
// is answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/app.h"
#include "server/http/http_server.h"
#include "support/catalogue_fixture.h"
#include "support/raw_connection.h"
#include "support/server_files.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

// Below a folder named "endless" every folder holds a thousand folders, three
// levels deep: a billion folders. Everywhere else, the file system.
class EndlessTree {
public:
    std::optional<std::vector<FolderEntry>> operator()(const std::string& folder) {
        const std::size_t at = folder.rfind("endless");
        if (at == std::string::npos) return list_folder(folder);
        const std::string below = folder.substr(at + std::string("endless").size());
        const auto depth = std::count_if(below.begin(), below.end(), [](char c) { return c == '/' || c == '\\'; });
        if (depth == 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++walks_;
            changed_.notify_all();
        }
        std::vector<FolderEntry> entries;
        if (depth < 3)
            for (int i = 0; i < 1000; ++i) entries.push_back({"d" + std::to_string(i), /*is_folder=*/true});
        return entries;
    }

    // Whether that many walks have begun, within a generous while.
    bool walks_begun(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return walks_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t walks_ = 0;
};

class CancelledScan : public CatalogueFixture {
protected:
    void SetUp() override {
        ServerOptions options;
        options.prepare_app = [tree = tree](App& app) {
            app.catalogue.scan_listing = [tree](const std::string& listed) { return (*tree)(listed); };
        };
        start_server(options);
        fs::create_directories(folder.path() / "endless");
        fs::create_directories(folder.path() / "small");
        write_file(folder.path() / "small" / "one.exe", "1");
    }

    std::string scan_request(const fs::path& path) const {
        const std::string body = ordered_json({{"folder_path", server_path(path)}}).dump();
        return "POST /api/scan_folder HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: session_token=" + admin->session_token +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

    TempDir folder{"kitbay-scans"};
    std::shared_ptr<EndlessTree> tree = std::make_shared<EndlessTree>();
};

TEST_F(CancelledScan, ScansWhoseClientsLeftGiveTheirWorkersBack) {
    {
        std::vector<std::unique_ptr<RawConnection>> scans;
        for (std::size_t i = 0; i < deferred_workers; ++i) {
            scans.push_back(std::make_unique<RawConnection>(server->port()));
            ASSERT_TRUE(scans.back()->send(scan_request(folder.path() / "endless")));
        }
        // Every worker walks the endless tree now.
        ASSERT_TRUE(tree->walks_begun(deferred_workers));
    }
    // Only a worker that one of the walks gave back can answer this.
    const std::string answer =
        raw_exchange_until(server->port(), scan_request(folder.path() / "small"), "one.exe", std::chrono::seconds(30));
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("one.exe"), std::string::npos) << answer;
}

}  // namespace
}  // namespace kitbay::test
