#include "catalogue/download_counts.h"

#include "accounts/log_archive.h"

namespace kitbay {

void DownloadCounts::count(const std::string& path, const std::string& username, const std::string& time) {
    DownloadCount& count = counts_[path];
    ++count.downloads;
    count.users.insert(username);
    count.last_time = time;
    count.last_user = username;
}

void DownloadCounts::count_older(const std::string& path, const std::string& username, const std::string& time) {
    DownloadCount& count = counts_[path];
    if (count.downloads == 0) {
        count.last_time = time;
        count.last_user = username;
    }
    ++count.downloads;
    count.users.insert(username);
}

void DownloadCounts::add_older(const DownloadCounts& older) {
    for (const auto& [path, added] : older.counts_) {
        DownloadCount& count = counts_[path];
        if (count.downloads == 0) {
            count.last_time = added.last_time;
            count.last_user = added.last_user;
        }
        count.downloads += added.downloads;
        count.users.insert(added.users.begin(), added.users.end());
    }
}

DownloadCounts count_archived_downloads(const std::filesystem::path& data_dir) {
    DownloadCounts counts;
    DownloadCounts month;
    ArchiveQuery downloads;
    downloads.action = "download";
    try {
        scan_archive(
            data_dir, downloads,
            [&](const ArchivedEntry& entry) {
                if (!entry.path.empty()) month.count_older(entry.path, entry.username, entry.time);
                return true;
            },
            nullptr,
            [&](bool whole) {
                if (whole) counts.add_older(month);
                month = DownloadCounts();
            });
    } catch (const std::exception&) {
    }
    return counts;
}

}  // namespace kitbay
