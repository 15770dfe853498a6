#pragma once
// Where the entries of each month file of the log's archive begin, found
// once and extended as lines are appended. A page of the whole archive,
// newest first, then reads only the lines it shows: read month file by month
// file, a page of a million lines holds a worker for about a second. Asked on
// the workers, so it is locked.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "accounts/log_archive.h"

namespace kitbay {

class ArchiveIndex {
public:
    // One page of all entries, newest first: what read_archive_page gives
    // for a query that selects everything. `page` counts from 1.
    ArchivePage page(const std::filesystem::path& data_dir, std::uint64_t page, std::uint64_t page_size,
                     const std::atomic<bool>* stopping = nullptr);

    // How many entries of each month file are indexed, for tests: by file path.
    std::map<std::string, std::uint64_t> indexed_entries();

private:
    struct Month {
        // The file's bytes indexed: up to and with its last line break then.
        std::uint64_t indexed = 0;
        std::uint64_t entries = 0;
        // Where entry i * mark_every begins.
        std::vector<std::uint64_t> marks;
        // The first and last bytes indexed, to tell a file appended to from one replaced.
        std::string fingerprint;
    };
    struct Counted;

    std::mutex mutex_;
    std::map<std::string, Month> months_;
};

// Whether a query selects every entry of the archive.
bool selects_everything(const ArchiveQuery& query);

}  // namespace kitbay
