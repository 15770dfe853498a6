#include "catalogue/data_files/system_records.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <iterator>
#include <optional>
#include <system_error>

#include "accounts/log_archive.h"
#include "catalogue/data_files/data_file_path.h"
#include "server/files/json_document.h"
#include "server/system/system_path.h"
#include "server/system/utf8_path.h"

namespace kitbay {

std::vector<std::filesystem::path> system_record_files(const std::filesystem::path& data_dir) {
    std::vector<std::filesystem::path> records;
    for (const FolderName& entry : folder_names(data_dir).value_or(std::vector<FolderName>()))
        if (is_system_record_name(path_to_utf8(entry.name))) records.push_back(data_dir / entry.name);
    // Every file of the log's archive.
    const std::filesystem::path archive = archive_folder(data_dir);
    for (const FolderName& entry : folder_names(archive).value_or(std::vector<FolderName>()))
        records.push_back(archive / entry.name);
    return records;
}

namespace {

namespace fs = std::filesystem;

// The records whose names are not fixed (the copies set aside, other letter
// cases) and the archive's files, as a listing found them, and what it was
// made from. The records with fixed names are not kept here: the server
// replaces them by a rename at every write, so each question looks at them
// afresh, and their writes need no listing.
struct RecordListing {
    std::optional<fs::file_time_type> data_time;
    std::optional<fs::file_time_type> archive_time;
    unsigned long set_aside = 0;
    std::chrono::steady_clock::time_point made;
    bool listed = false;
    std::vector<FileIdentity> identities;
};

// The log and the other documents are rewritten in the data folder many
// times a second while an office downloads, and each rewrite changes the
// folder's time: a change of it lists the folder again at most this often.
// A record only a person can add by hand (another letter case, a copy named
// as set aside) is known within that time; the copies the server sets aside
// itself are known at once by their count.
constexpr auto relisted_at_most_every = std::chrono::seconds(1);
// A file system that keeps no folder times (FAT on a USB stick) shows no
// change: a listing is made again after this long whatever the times say.
constexpr auto listing_trusted_for = std::chrono::seconds(5);

std::optional<fs::file_time_type> folder_time(const fs::path& folder) {
    std::error_code ec;
    const fs::file_time_type time = fs::last_write_time(system_path(folder), ec);
    if (ec) return std::nullopt;
    return time;
}

bool has_fixed_name(const fs::path& record) {
    const std::string name = path_to_utf8(record.filename());
    return std::find(std::begin(fixed_record_names), std::end(fixed_record_names), name) !=
           std::end(fixed_record_names);
}

bool listing_current(const RecordListing& listing, const std::optional<fs::file_time_type>& data_time,
                     const std::optional<fs::file_time_type>& archive_time, std::chrono::steady_clock::time_point now) {
    if (!listing.listed || !data_time || listing.archive_time != archive_time ||
        listing.set_aside != documents_set_aside() || now - listing.made >= listing_trusted_for)
        return false;
    return listing.data_time == data_time || now - listing.made < relisted_at_most_every;
}

// Shared by the workers that serve downloads: each asks for every file it sends.
std::mutex listings_mutex;
std::map<fs::path, RecordListing> listings;

}  // namespace

bool is_system_record_file(const FileIdentity& file, const std::filesystem::path& data_dir) {
    for (std::string_view name : fixed_record_names)
        if (identity_of(data_dir / path_from_utf8(std::string(name))) == file) return true;
    const std::optional<fs::file_time_type> data_time = folder_time(data_dir);
    const std::optional<fs::file_time_type> archive_time = folder_time(archive_folder(data_dir));
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(listings_mutex);
    RecordListing& listing = listings[data_dir];
    if (!listing_current(listing, data_time, archive_time, now)) {
        listing.data_time = data_time;
        listing.archive_time = archive_time;
        listing.set_aside = documents_set_aside();
        listing.made = now;
        listing.listed = true;
        listing.identities.clear();
        for (const fs::path& record : system_record_files(data_dir))
            if (!has_fixed_name(record))
                if (const std::optional<FileIdentity> identity = identity_of(record)) listing.identities.push_back(*identity);
    }
    return std::find(listing.identities.begin(), listing.identities.end(), file) != listing.identities.end();
}

}  // namespace kitbay
