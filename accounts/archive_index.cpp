#include "accounts/archive_index.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "accounts/archive_lines.h"
#include "server/system/open_file.h"
#include "server/system/utf8_path.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;

// A page reads at most this many lines before the first it shows; a million
// lines keep some thousand marks.
constexpr std::uint64_t mark_every = 1024;
constexpr std::size_t fingerprint_bytes = 64;

// A file's bytes [from, to) as lines, each ended by a line break, read a
// block at a time; what follows the last break is not given. A line of more
// than archive_line_limit bytes (without its CR LF) is told too long, its
// bytes not kept, as LinesFromEnd passes it over.
class LinesForward {
public:
    LinesForward(const OpenFile& file, std::uint64_t from, std::uint64_t to) : file_(file), read_(from), to_(to) {}

    bool next(std::string_view& line, std::uint64_t& start, bool& too_long) {
        start = consumed();
        bool skipping = false;
        for (;;) {
            const char* held = buffer_.data() + used_;
            const void* found = std::memchr(held, '\n', buffer_.size() - used_);
            if (found) {
                const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data());
                line = std::string_view(held, end - used_);
                used_ = end + 1;
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                too_long = skipping || line.size() > archive_line_limit;
                return true;
            }
            if (read_ == to_) return false;
            if (buffer_.size() - used_ > archive_line_limit + 1) {
                skipping = true;
                used_ = buffer_.size();
            }
            buffer_.erase(0, used_);
            used_ = 0;
            read_block();
        }
    }

    // Where the next line begins.
    std::uint64_t consumed() const { return read_ - (buffer_.size() - used_); }

private:
    void read_block() {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(archive_read_block, to_ - read_));
        const std::size_t had = buffer_.size();
        buffer_.resize(had + size);
        for (std::size_t got = 0; got < size;) {
            const std::size_t n = file_.read_at(read_ + got, buffer_.data() + had + got, size - got);
            if (n == 0) throw std::runtime_error("the file ended before the size it had when opened");
            got += n;
        }
        read_ += size;
    }

    const OpenFile& file_;
    std::uint64_t read_;
    const std::uint64_t to_;
    std::string buffer_;
    std::size_t used_ = 0;
};

std::string bytes_at(const OpenFile& file, std::uint64_t from, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t got = 0; got < size;) {
        const std::size_t n = file.read_at(from + got, bytes.data() + got, size - got);
        if (n == 0) throw std::runtime_error("the file ended before the size it had when opened");
        got += n;
    }
    return bytes;
}

// The first and the last bytes of the file's first `end`: what changes when a
// file is replaced or put back by hand (the server itself only appends).
std::string fingerprint_before(const OpenFile& file, std::uint64_t end) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(end, fingerprint_bytes));
    return bytes_at(file, 0, size) + bytes_at(file, end - size, size);
}

// The entry of the bytes after the file's last break, if they make one: a
// line being appended, or the last of a file not ended by a break.
std::optional<ArchivedEntry> last_unbroken_entry(const OpenFile& file, std::uint64_t from, std::uint64_t size) {
    if (size - from > archive_line_limit + 1) return std::nullopt;
    std::string line = bytes_at(file, from, static_cast<std::size_t>(size - from));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.size() > archive_line_limit) return std::nullopt;
    return parse_archive_line(line);
}

}  // namespace

bool selects_everything(const ArchiveQuery& query) {
    return query.from.empty() && query.to.empty() && query.username.empty() && query.action.empty() &&
           query.text.empty() && query.path.empty();
}

// A month's index brought up to the file as it is now, and its entries read from it.
struct ArchiveIndex::Counted {
    // Changes `month` only once the whole update is made.
    static void update(Month& indexed, const OpenFile& file, std::uint64_t size, const std::atomic<bool>* stopping) {
        Month month = indexed;
        if (month.indexed > size || fingerprint_before(file, month.indexed) != month.fingerprint) month = Month{};
        LinesForward lines(file, month.indexed, size);
        std::string_view line;
        std::uint64_t start = 0;
        bool too_long = false;
        ArchivedEntry entry;
        std::string scratch;
        while (lines.next(line, start, too_long)) {
            if (stopping && *stopping) throw std::runtime_error("the server stops");
            if (too_long || line.empty() || !read_archive_line(line, entry, scratch)) continue;
            if (month.entries % mark_every == 0) month.marks.push_back(start);
            ++month.entries;
        }
        month.indexed = lines.consumed();
        month.fingerprint = fingerprint_before(file, month.indexed);
        indexed = std::move(month);
    }

    // Entries [first, end) of the month counted from its start, the last first.
    static std::vector<ArchivedEntry> newest_first(const Month& month, const OpenFile& file, std::uint64_t first,
                                                   std::uint64_t end) {
        std::vector<ArchivedEntry> found;
        std::uint64_t at = first / mark_every * mark_every;
        LinesForward lines(file, month.marks[first / mark_every], month.indexed);
        std::string_view line;
        std::uint64_t start = 0;
        bool too_long = false;
        ArchivedEntry entry;
        std::string scratch;
        while (at < end && lines.next(line, start, too_long)) {
            if (too_long || line.empty() || !read_archive_line(line, entry, scratch)) continue;
            if (at++ >= first) found.push_back(entry);
        }
        if (at < end) throw std::runtime_error("the file holds fewer entries than indexed");
        std::reverse(found.begin(), found.end());
        return found;
    }
};

ArchivePage ArchiveIndex::page(const fs::path& data_dir, std::uint64_t page, std::uint64_t page_size,
                               const std::atomic<bool>* stopping) {
    const std::uint64_t first = (page - 1) * page_size;
    const std::uint64_t end = first + page_size;
    ArchivePage found;
    std::map<std::string, Month> seen;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [name, path] : archive_months(data_dir, ArchiveQuery{})) {
        const std::string key = path_to_utf8(path);
        const std::size_t entries_before = found.entries.size();
        Month& month = seen[key] = std::move(months_[key]);
        try {
            std::optional<OpenFile> file = OpenFile::open_regular(key);
            if (!file) throw std::runtime_error("the month's file cannot be opened");
            const std::uint64_t size = file->size();
            Counted::update(month, *file, size, stopping);
            const std::optional<ArchivedEntry> last = last_unbroken_entry(*file, month.indexed, size);
            const std::uint64_t count = month.entries + (last ? 1 : 0);
            // This month holds the entries found.total to found.total + count, newest first.
            const std::uint64_t from = std::max(first, found.total) - found.total;
            const std::uint64_t to = std::min(end, found.total + count) - std::min(end, found.total);
            if (from < to) {
                std::uint64_t newest = from;
                if (last && newest == 0) {
                    found.entries.push_back(*last);
                    ++newest;
                }
                const std::uint64_t shift = last ? 1 : 0;
                if (newest < to) {
                    std::vector<ArchivedEntry> read = Counted::newest_first(
                        month, *file, month.entries - (to - shift), month.entries - (newest - shift));
                    std::move(read.begin(), read.end(), std::back_inserter(found.entries));
                }
            }
            found.total += count;
        } catch (const std::exception&) {
            if (stopping && *stopping) {
                // The answer goes nowhere; what is indexed is kept.
                for (auto& [kept_key, kept] : seen) months_[kept_key] = std::move(kept);
                return found;
            }
            // A month counts whole or not at all, as when the archive is read without the index.
            found.entries.resize(entries_before);
            found.skipped_months.push_back(name);
            month = Month{};
        }
    }
    // Months no longer present are forgotten.
    months_ = std::move(seen);
    return found;
}

std::map<std::string, std::uint64_t> ArchiveIndex::indexed_entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::map<std::string, std::uint64_t> counts;
    for (const auto& [path, month] : months_) counts[path] = month.entries;
    return counts;
}

}  // namespace kitbay
