/*
 * Appends log entries as JSON lines to one file per month and reads them back newest first. For
 * writing, archive_line or archive_line_text makes the text and append_archive_lines picks the
 * file from the month. For reading, archive_months chooses files by name, and next_selected walks
 * each from its end and filters the entries. scan_archive pushes those entries to a callback,
 * while ArchiveCursor hands them out one at a time. They differ when a month fails part way: the
 * scan reports it as skipped, the cursor lets the exception out.
 */
#include "accounts/log_archive.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "accounts/archive_lines.h"
#include "server/files/lines_from_end.h"
#include "server/system/open_file.h"
#include "server/system/platform.h"
#include "server/system/system_path.h"
#include "server/system/utf8_path.h"
#include "server/text/ascii_text.h"
#include "server/text/unicode_text.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;

const std::string month_prefix = "operations-";
const std::string month_suffix = ".jsonl";

// "YYYY-MM" of an entry's time, or "" when the time is not of that form.
std::string month_of(std::string_view time) {
    // Only the form is checked, not the range: "2024-13" passes, and whatever follows the seventh
    // character is ignored.
    if (time.size() < 7 || time[4] != '-') return {};
    for (std::size_t i : {0, 1, 2, 3, 5, 6})
        if (time[i] < '0' || time[i] > '9') return {};
    return std::string(time.substr(0, 7));
}

// The month files present, newest month first, with the month each holds.
std::vector<std::pair<std::string, fs::path>> month_files(const fs::path& folder) {
    std::vector<std::pair<std::string, fs::path>> found;
    // A folder that gives no listing counts as empty, so a reader finds no months instead of an
    // error.
    for (const FolderName& entry : folder_names(folder).value_or(std::vector<FolderName>())) {
        const std::string name = path_to_utf8(entry.name);
        // The exact length, 11 + 7 + 6 = 24 characters, comes first so that the offsets used in
        // the tests below stay inside the name.
        if (name.size() != month_prefix.size() + 7 + month_suffix.size()) continue;
        if (name.compare(0, month_prefix.size(), month_prefix) != 0) continue;
        if (name.compare(name.size() - month_suffix.size(), month_suffix.size(), month_suffix) != 0) continue;
        const std::string month = month_of(std::string_view(name).substr(month_prefix.size(), 7));
        if (month.empty()) continue;
        found.emplace_back(month, folder / entry.name);
    }
    // Fixed-width "YYYY-MM" text sorts as the dates do. archive_months relies on this descending
    // order to stop early.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return found;
}

bool contains_ignoring_case(const std::string& text, const std::string& lowered_needle) {
    // Only the text is lowered here, so a needle that still has capital ASCII letters would not be
    // found.
    const auto found = std::search(text.begin(), text.end(), lowered_needle.begin(), lowered_needle.end(),
                                   [](char a, char b) { return lower_case_ascii(a) == b; });
    // For an empty needle the search returns the beginning, which is also the end when the text is
    // empty; the second test makes that case a match.
    return found != text.end() || lowered_needle.empty();
}

}  // namespace

std::string archive_month(const ordered_json& entry) {
    // A missing time, or one that is not a string, throws here already; the test below catches
    // text of the wrong form.
    std::string month = month_of(entry.at("time").get_ref<const std::string&>());
    if (month.empty()) throw std::invalid_argument("log entry without a time");
    return month;
}

std::string archive_line_text(std::string_view element_text, const std::string& path) {
    std::string line = compact_json_text(element_text);
    if (path.empty() || line.size() < 2 || line.back() != '}') return line;
    line.pop_back();
    // An object without members is down to "{" here and takes no comma: "{}" becomes {"path":"a"},
    // while {"x":1} becomes {"x":1,"path":"a"}.
    if (line.size() > 1) line += ',';
    line += "\"path\":";
    // The dump settings must stay those of archive_line, or the two ways of making a line would
    // differ in their bytes. Invalid UTF-8 is replaced instead of throwing.
    line += ordered_json(path).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    line += '}';
    return line;
}

ArchiveLine archive_line(const ordered_json& entry, const std::string& path) {
    const std::string month = archive_month(entry);
    ordered_json line = entry;
    if (!path.empty()) line["path"] = path;
    // Names of files users uploaded may carry bytes that are not UTF-8; the
    // line must stay JSON whatever they are.
    return {month, line.dump(-1, ' ', false, ordered_json::error_handler_t::replace)};
}

void append_archive_lines(const fs::path& data_dir, const std::string& month, const std::string& lines) {
    const fs::path folder = archive_folder(data_dir);
    fs::create_directories(system_path(folder));
    platform::append_line(folder / path_from_utf8(month_prefix + month + month_suffix), lines);
}

void archive_entry(const fs::path& data_dir, const ordered_json& entry, const std::string& path) {
    const ArchiveLine line = archive_line(entry, path);
    append_archive_lines(data_dir, line.month, line.text);
}

namespace {

// `lowered_text`: the query's text in lower case, made once per scan.
bool matches_lowered(const ArchivedEntry& entry, const ArchiveQuery& query, const std::string& lowered_text) {
    // Comparing just the first ten characters makes both bounds cover their whole day: with `to`
    // at "2024-03-05", a time of "2024-03-05 23:59" still passes.
    const std::string_view day = std::string_view(entry.time).substr(0, 10);
    if (!query.from.empty() && day < query.from) return false;
    if (!query.to.empty() && day > query.to) return false;
    if (!query.username.empty() && entry.username != query.username) return false;
    if (!query.action.empty() && entry.action != query.action) return false;
    if (!query.path.empty() && entry.path != query.path) return false;
    if (query.text.empty()) return true;
    // The path is not among the searched members, so text that occurs only there does not select
    // an entry.
    for (const std::string* member : {&entry.time, &entry.username, &entry.ip, &entry.action, &entry.detail})
        if (contains_ignoring_case(*member, lowered_text)) return true;
    return false;
}

enum class MonthRead { whole, stopped, unreadable };

// One month's file, read as lines from its end.
struct MonthFile {
    // `file` must stay declared before `lines`: members are initialised in declaration order, and
    // `lines` is built from the opened file and its size.
    explicit MonthFile(OpenFile opened)
        : file(std::move(opened)), lines(file, file.size(), archive_line_limit, archive_read_block) {}
    OpenFile file;
    LinesFromEnd lines;
};

// Null when the file cannot be opened.
std::unique_ptr<MonthFile> open_month(const fs::path& file) {
    // An exception while opening or while setting up the line reader is treated like a file that
    // did not open.
    try {
        std::optional<OpenFile> opened = OpenFile::open_regular(path_to_utf8(file));
        if (!opened) return nullptr;
        return std::make_unique<MonthFile>(std::move(*opened));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The month's next entry the query selects, into `entry`; false once its
// first line was read. Throws when the file fails.
bool next_selected(MonthFile& month, const ArchiveQuery& query, const std::string& lowered_text,
                   ArchivedEntry& entry, std::string& scratch) {
    std::string_view line;
    // Lines passed over may already have written to `entry`, so it holds a selected entry only
    // when this returns true.
    while (month.lines.previous(line))
        if (!line.empty() && read_archive_line(line, entry, scratch) && matches_lowered(entry, query, lowered_text)) return true;
    return false;
}

// One month's entries the query selects, the last appended first. Only the
// file's faults end it as unreadable; what `visit` throws goes on up.
MonthRead scan_month(const fs::path& file, const ArchiveQuery& query, const std::string& lowered_text,
                     const std::function<bool(const ArchivedEntry&)>& visit, const std::atomic<bool>* stopping) {
    const std::unique_ptr<MonthFile> month = open_month(file);
    if (!month) return MonthRead::unreadable;
    ArchivedEntry entry;
    std::string scratch;
    for (;;) {
        // The flag is read between selected entries, not during the run over lines that
        // next_selected passes over.
        if (stopping && *stopping) return MonthRead::stopped;
        try {
            if (!next_selected(*month, query, lowered_text, entry, scratch)) return MonthRead::whole;
        } catch (const std::exception&) {
            return MonthRead::unreadable;
        }
        if (!visit(entry)) return MonthRead::stopped;
    }
}

}  // namespace

bool matches(const ArchivedEntry& entry, const ArchiveQuery& query) {
    return matches_lowered(entry, query, lower_case_ascii(query.text));
}

ordered_json skipped_months_member(const std::vector<std::string>& months) {
    ordered_json member = ordered_json::object();
    if (!months.empty()) member["skippedMonths"] = months;
    return member;
}

std::vector<std::pair<std::string, fs::path>> archive_months(const fs::path& data_dir, const ArchiveQuery& query) {
    // The bounds are cut to months, so "2024-03-15" keeps the whole 2024-03 file and
    // matches_lowered sorts out the days. An empty bound gives an empty month, which turns its
    // test off.
    const std::string first_month = query.from.substr(0, 7);
    const std::string last_month = query.to.substr(0, 7);
    std::vector<std::pair<std::string, fs::path>> months;
    for (auto& [month, file] : month_files(archive_folder(data_dir))) {
        // With months coming newest first, one that is too new is passed over, but one that is too
        // old ends the loop. For 2024-02 to 2024-03, 2024-04 is skipped and 2024-01 breaks.
        if (!last_month.empty() && month > last_month) continue;
        if (!first_month.empty() && month < first_month) break;
        months.emplace_back(month, std::move(file));
    }
    return months;
}

std::vector<std::string> scan_archive(const fs::path& data_dir, const ArchiveQuery& query,
                                      const std::function<bool(const ArchivedEntry&)>& visit,
                                      const std::atomic<bool>* stopping, const std::function<void(bool)>& month_end) {
    const std::string lowered_text = lower_case_ascii(query.text);
    std::vector<std::string> skipped;
    for (const auto& [month, file] : archive_months(data_dir, query)) {
        const MonthRead read = scan_month(file, query, lowered_text, visit, stopping);
        // Leaves before month_end, so entries already visited in this month are neither confirmed
        // nor taken back.
        if (read == MonthRead::stopped) break;
        if (read == MonthRead::unreadable) skipped.push_back(month);
        if (month_end) month_end(read == MonthRead::whole);
    }
    return skipped;
}

// The cursor's position: `next_month` indexes the next file to open, `month` is null between
// files, and `entry` is the storage that next() points into.
struct ArchiveCursor::Reading {
    std::vector<std::pair<std::string, fs::path>> months;
    std::size_t next_month = 0;
    std::unique_ptr<MonthFile> month;
    ArchivedEntry entry;
    std::string scratch;
};

// The lowered text is made from query_, not from the parameter, which has been moved from by then;
// this needs query_ declared first.
ArchiveCursor::ArchiveCursor(const fs::path& data_dir, ArchiveQuery query, const std::vector<std::string>& skip)
    : query_(std::move(query)), lowered_text_(lower_case_ascii(query_.text)), reading_(std::make_unique<Reading>()) {
    for (auto& month : archive_months(data_dir, query_))
        if (std::find(skip.begin(), skip.end(), month.first) == skip.end()) reading_->months.push_back(std::move(month));
}

// Defined here because the unique_ptr can only delete Reading where that type is complete.
ArchiveCursor::~ArchiveCursor() = default;

const ArchivedEntry* ArchiveCursor::next() {
    Reading& r = *reading_;
    for (;;) {
        if (!r.month) {
            if (r.next_month == r.months.size()) return nullptr;
            // The index moves on before the result is tested, so a month that does not open is
            // passed over once and the loop still ends.
            r.month = open_month(r.months[r.next_month++].second);
            if (!r.month) continue;
        }
        if (next_selected(*r.month, query_, lowered_text_, r.entry, r.scratch)) return &r.entry;
        r.month.reset();
    }
}

ArchivePage read_archive_page(const fs::path& data_dir, const ArchiveQuery& query, std::uint64_t page,
                              std::uint64_t page_size, const std::atomic<bool>* stopping) {
    // `page` must be at least 1, as the subtraction is unsigned. Page 3 of size 20 gives first 40
    // and end 60, keeping the entries counted 40 to 59.
    const std::uint64_t first = (page - 1) * page_size;
    const std::uint64_t end = first + page_size;
    ArchivePage found;
    // Where the month being read began: a month that fails part way gives nothing.
    std::uint64_t month_total = 0;
    std::size_t month_entries = 0;
    found.skipped_months = scan_archive(
        data_dir, query,
        [&](const ArchivedEntry& entry) {
            // Counting goes on after the page is full, because the total covers all selected
            // entries.
            if (found.total >= first && found.total < end) found.entries.push_back(entry);
            ++found.total;
            return true;
        },
        stopping,
        [&](bool whole) {
            // Goes back to the month's start: if earlier months gave 30 entries and this one 5
            // before failing, the total returns to 30, and the next month continues from there.
            if (!whole) {
                found.total = month_total;
                found.entries.resize(month_entries);
            }
            month_total = found.total;
            month_entries = found.entries.size();
        });
    return found;
}

}  // namespace kitbay
