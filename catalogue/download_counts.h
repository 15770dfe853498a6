#pragma once
// How often each catalogued file was downloaded, by how many users, and when
// last: counted once from the log's archive at start, then kept up to date as
// downloads are logged, never recounted per request.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace kitbay {

struct DownloadCount {
    std::uint64_t downloads = 0;
    std::set<std::string> users;
    std::string last_time;
    std::string last_user;
};

class DownloadCounts {
public:
    // A download of the file at `path` that happened now: it is the last.
    void count(const std::string& path, const std::string& username, const std::string& time);
    // A download older than every one counted so far (the archive is read
    // newest first): it is the last only of a file not counted before.
    void count_older(const std::string& path, const std::string& username, const std::string& time);
    // Counts of downloads older than every one counted so far, added to these.
    void add_older(const DownloadCounts& older);

    // Every file downloaded at least once, by its whole path.
    const std::map<std::string, DownloadCount>& all() const { return counts_; }

private:
    std::map<std::string, DownloadCount> counts_;
};

// The counts of every download the archive in this data directory holds,
// summed month by month. Never fails: a month that cannot be read whole
// counts nothing, and the others count.
DownloadCounts count_archived_downloads(const std::filesystem::path& data_dir);

}  // namespace kitbay
