#pragma once
// The archive of the operation log: every entry ever logged, one JSON line
// each, in a file per month, data/logs/operations-YYYY-MM.jsonl. The server
// only ever appends to it: the log document keeps its newest 2000 entries,
// the archive keeps everything, for questions asked months later.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "accounts/archive_lines.h"
#include "server/json/json_text.h"

namespace kitbay {

// The folder of the archive in the data directory.
inline const std::string archive_folder_name = "logs";
inline std::filesystem::path archive_folder(const std::filesystem::path& data_dir) {
    return data_dir / archive_folder_name;
}

// Appends the entry (time, username, ip, action, detail) to its month's file,
// with `path` when not empty. Throws when it cannot be written.
void archive_entry(const std::filesystem::path& data_dir, const ordered_json& entry, const std::string& path);

// The same in two steps, for writes of several entries at once: the entry's
// line and its month ("YYYY-MM"; throws for an entry without a time), then
// lines of one month, joined by line breaks, appended to its file.
struct ArchiveLine {
    std::string month;
    std::string text;
};
ArchiveLine archive_line(const ordered_json& entry, const std::string& path);
// The month alone, and the line made from the entry's text as the log's
// document lays it out (document_element_text): the same bytes as
// archive_line's for an entry that has no "path" of its own, made from text
// so that a worker can make it.
std::string archive_month(const ordered_json& entry);
std::string archive_line_text(std::string_view element_text, const std::string& path);
void append_archive_lines(const std::filesystem::path& data_dir, const std::string& month, const std::string& lines);

// Which entries a reader wants. Empty members do not filter.
struct ArchiveQuery {
    std::string from;  // YYYY-MM-DD, the first day included
    std::string to;    // YYYY-MM-DD, the last day included
    std::string username;
    std::string action;
    // Found in any member, ASCII letters in either case.
    std::string text;
    // Downloads of this file only (entries that name the path).
    std::string path;
};

bool matches(const ArchivedEntry& entry, const ArchiveQuery& query);

// The month files the query may select from, newest first, with the month ("YYYY-MM") each holds.
std::vector<std::pair<std::string, std::filesystem::path>> archive_months(const std::filesystem::path& data_dir,
                                                                          const ArchiveQuery& query);

// Visits the entries the query wants, newest first (the last appended first),
// until `visit` returns false or `stopping` is set. Each month's file is read
// as lines from its end, whatever its size; damaged lines and lines over 64 KiB
// are skipped. A month whose file cannot be read (unreadable, vanished, failing
// part way) is skipped and the others read: the months skipped, newest first.
// `month_end`, when given, is called after each month the scan finishes (not
// the one it stops in) with whether it was read whole: when not, the caller
// forgets what that month gave, so that a month counts whole or not at all.
std::vector<std::string> scan_archive(const std::filesystem::path& data_dir, const ArchiveQuery& query,
                                      const std::function<bool(const ArchivedEntry&)>& visit,
                                      const std::atomic<bool>* stopping = nullptr,
                                      const std::function<void(bool whole)>& month_end = {});

// The entries a query selects, newest first, taken one at a time (where
// scan_archive visits them in one call): for an answer made piece by piece.
// The months in `skip` (those a scan just before found unreadable) are passed
// over, as is a month that cannot be opened; a month that fails part way
// throws, as what it gave is already gone to the reader.
class ArchiveCursor {
public:
    ArchiveCursor(const std::filesystem::path& data_dir, ArchiveQuery query, const std::vector<std::string>& skip);
    ~ArchiveCursor();
    ArchiveCursor(const ArchiveCursor&) = delete;
    ArchiveCursor& operator=(const ArchiveCursor&) = delete;

    // The next entry, valid until the next call; null once all are read.
    const ArchivedEntry* next();

private:
    struct Reading;
    ArchiveQuery query_;
    std::string lowered_text_;
    std::unique_ptr<Reading> reading_;
};

// One page of the entries a query selects, newest first, and how many it
// selects in all, over the months read whole. `page` counts from 1.
struct ArchivePage {
    std::vector<ArchivedEntry> entries;
    std::uint64_t total = 0;
    std::vector<std::string> skipped_months;
};
ArchivePage read_archive_page(const std::filesystem::path& data_dir, const ArchiveQuery& query, std::uint64_t page,
                              std::uint64_t page_size, const std::atomic<bool>* stopping = nullptr);

// The member that names the months a read skipped, for the end of its answer:
// "skippedMonths", when there are any; else no member.
ordered_json skipped_months_member(const std::vector<std::string>& months);

}  // namespace kitbay
