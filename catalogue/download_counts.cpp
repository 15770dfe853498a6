/*
 * Keeps per-path download totals and joins them into the text of the counts answer. Archived
 * downloads are tallied a month at a time and merged into the result, while new ones go straight
 * to their path's entry. Every change clears that entry's laid_out flag, and the next answer
 * rebuilds the text of just the entries so marked.
 */
#include "catalogue/download_counts.h"

#include "accounts/log_archive.h"
#include "server/json/json_text.h"

namespace kitbay {
namespace {

void lay_out(const std::string& path, const DownloadCount& count) {
    ordered_json entry;
    entry["downloads"] = count.downloads;
    entry["users"] = count.users.size();
    entry["last_time"] = count.last_time;
    const std::string name = single_line_text(ordered_json(path)) + ": ";
    // The length stops just before the closing brace: a name of 5 characters and an entry of 46
    // give 50, the index of that brace. It stays valid for the longer text because last_user is
    // added after the other keys; a key put before it would also reach ordinary users.
    count.viewer_length = name.size() + single_line_text(entry).size() - 1;
    entry["last_user"] = count.last_user;
    count.answer_member = name + single_line_text(entry);
    count.laid_out = true;
}

}  // namespace

void DownloadCounts::append_answer_text(std::string& text, bool admin) const {
    text += '{';
    bool first = true;
    for (const auto& [path, count] : counts_) {
        // This writes mutable fields although the method is const, so simultaneous calls on one
        // object need a lock around them.
        if (!count.laid_out) lay_out(path, count);
        if (!first) text += ", ";
        first = false;
        if (admin) {
            text += count.answer_member;
        } else {
            text.append(count.answer_member, 0, count.viewer_length);
            text += '}';
        }
    }
    text += '}';
}

void DownloadCounts::count(const std::string& path, const std::string& username, const std::string& time) {
    DownloadCount& count = counts_[path];
    ++count.downloads;
    count.users.insert(username);
    count.last_time = time;
    count.last_user = username;
    count.laid_out = false;
}

void DownloadCounts::count_older(const std::string& path, const std::string& username, const std::string& time) {
    DownloadCount& count = counts_[path];
    // Zero means the entry was just created, so this must be tested before the increment below.
    if (count.downloads == 0) {
        count.last_time = time;
        count.last_user = username;
    }
    ++count.downloads;
    count.users.insert(username);
    count.laid_out = false;
}

void DownloadCounts::add_older(const DownloadCounts& older) {
    for (const auto& [path, added] : older.counts_) {
        DownloadCount& count = counts_[path];
        if (count.downloads == 0) {
            count.last_time = added.last_time;
            count.last_user = added.last_user;
        }
        count.downloads += added.downloads;
        // A union, so a user present on both sides counts once: users a and b merged with b and c
        // make three.
        count.users.insert(added.users.begin(), added.users.end());
        count.laid_out = false;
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
                // A month is gathered apart and merged only when whole, then emptied either way so
                // that nothing leaks into the next. If the scan throws, the months merged so far
                // are still returned.
                if (whole) counts.add_older(month);
                month = DownloadCounts();
            });
    } catch (const std::exception&) {
    }
    return counts;
}

}  // namespace kitbay
