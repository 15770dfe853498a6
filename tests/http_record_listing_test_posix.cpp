// Every download is checked against the server's own records (the accounts
// file, the log, their copies set aside, the archive), whatever link leads
// there. The log is rewritten in the data folder after each logged download,
// which changes the folder's time; the check must not list the data folder
// and the archive again for that, or every download of a busy office lists
// two folders. inotify shows each opening of a watched folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/catalogue_fixture.h"
#include "support/server_files.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

// Counts the openings of one folder as a folder (a listing opens it so).
class FolderOpenings {
public:
    explicit FolderOpenings(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) watch_ = ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ONLYDIR);
    }
    ~FolderOpenings() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool watching() const { return watch_ >= 0; }

    int count() {
        int openings = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return openings;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_OPEN) && (event->mask & IN_ISDIR) && event->len == 0) ++openings;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
    int watch_ = -1;
};

class HttpRecordListing : public CatalogueFixture {};

TEST_F(HttpRecordListing, LoggedDownloadsListNoFolderOfTheRecords) {
    if (testing_windows_program()) GTEST_SKIP() << "inotify watches the Linux builds' folders";
    const fs::path installer = server->app_dir() / "tool.exe";
    write_file(installer, "a small installer");
    write_data_file("app_data.json", catalogue_of({server_path(installer)}).dump());
    const fs::path archive = server->data_dir() / "logs";
    // The first download makes the archive, and the first listing of the records.
    ASSERT_EQ(admin->get(download_target(server_path(installer))).status, 200);
    fs::create_directories(archive);
    FolderOpenings archive_listings(archive);
    ASSERT_TRUE(archive_listings.watching());

    const auto started = std::chrono::steady_clock::now();
    constexpr int downloads = 30;
    const std::size_t logged_before = download_entries(logs());
    for (int i = 0; i < downloads; ++i) {
        ASSERT_EQ(admin->get(download_target(server_path(installer))).status, 200);
        // Each download's entry is written before the next asks: the data folder's time changes in between.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (download_entries(logs()) < logged_before + i + 1 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    // A folder changed by the server's own writes is listed again at most once a second.
    EXPECT_LE(archive_listings.count(), 1 + seconds.count()) << downloads << " downloads in " << seconds.count() << " s";
}

}  // namespace
}  // namespace kitbay::test
