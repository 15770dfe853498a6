#pragma once
// How often each catalogued file was downloaded, by how many users, and when
// last: counted once from the log's archive at start, then kept up to date as
// downloads are logged, never recounted per request.
#include <cstddef>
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
    // The count's member of the counts answer, as an administrator reads it,
    // laid out when first asked after a change; others read it up to
    // `viewer_length`, then its closing brace.
    mutable std::string answer_member;
    mutable std::size_t viewer_length = 0;
    mutable bool laid_out = false;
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

    // The counts answer's object of every file, {"<path>": {"downloads",
    // "users", "last_time"[, "last_user"]}, ...} on one line, joined from the
    // counts' texts: every page asks for it, and a catalogue has thousands.
    // Appended to `text`; who downloaded last only for administrators.
    void append_answer_text(std::string& text, bool admin) const;

private:
    std::map<std::string, DownloadCount> counts_;
};

// The counts of every download the archive in this data directory holds,
// summed month by month. Never fails: a month that cannot be read whole
// counts nothing, and the others count.
DownloadCounts count_archived_downloads(const std::filesystem::path& data_dir);

}  // namespace kitbay
