#include "catalogue/data_files/system_records.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "accounts/log_archive.h"
#include "catalogue/data_files/data_file_path.h"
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

// The records' identities as a listing found them, and what it was made
// from: the data folder's and the archive folder's modification times, which
// change when a record is written, set aside or added (every write replaces
// its file by a rename), and when.
struct RecordListing {
    std::optional<fs::file_time_type> data_time;
    std::optional<fs::file_time_type> archive_time;
    std::chrono::steady_clock::time_point made;
    std::vector<FileIdentity> identities;
};

// A file system that keeps no folder times (FAT on a USB stick) shows no
// change: a listing is made again after this long whatever the times say.
constexpr auto listing_trusted_for = std::chrono::seconds(5);

std::optional<fs::file_time_type> folder_time(const fs::path& folder) {
    std::error_code ec;
    const fs::file_time_type time = fs::last_write_time(folder, ec);
    if (ec) return std::nullopt;
    return time;
}

// Shared by the workers that serve downloads: each asks for every file it sends.
std::mutex listings_mutex;
std::map<fs::path, RecordListing> listings;

}  // namespace

bool is_system_record_file(const FileIdentity& file, const std::filesystem::path& data_dir) {
    const std::optional<fs::file_time_type> data_time = folder_time(data_dir);
    const std::optional<fs::file_time_type> archive_time = folder_time(archive_folder(data_dir));
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(listings_mutex);
    RecordListing& listing = listings[data_dir];
    const bool current = data_time && listing.data_time == data_time && listing.archive_time == archive_time &&
                         now - listing.made < listing_trusted_for;
    if (!current) {
        listing.data_time = data_time;
        listing.archive_time = archive_time;
        listing.made = now;
        listing.identities.clear();
        for (const fs::path& record : system_record_files(data_dir))
            if (const std::optional<FileIdentity> identity = identity_of(record)) listing.identities.push_back(*identity);
    }
    return std::find(listing.identities.begin(), listing.identities.end(), file) != listing.identities.end();
}

}  // namespace kitbay
