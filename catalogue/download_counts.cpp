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

DownloadCounts count_archived_downloads(const std::filesystem::path& data_dir) {
    DownloadCounts counts;
    ArchiveQuery downloads;
    downloads.action = "download";
    try {
        scan_archive(data_dir, downloads, [&](const ArchivedEntry& entry) {
            if (!entry.path.empty()) counts.count_older(entry.path, entry.username, entry.time);
            return true;
        });
    } catch (const std::exception&) {
    }
    return counts;
}

}  // namespace kitbay
