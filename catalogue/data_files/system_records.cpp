#include "catalogue/data_files/system_records.h"

#include <system_error>

#include "accounts/log_archive.h"
#include "catalogue/data_files/data_file_path.h"
#include "server/system/utf8_path.h"

namespace kitbay {

std::vector<std::filesystem::path> system_record_files(const std::filesystem::path& data_dir) {
    std::vector<std::filesystem::path> records;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(data_dir, ec), end; !ec && it != end; it.increment(ec))
        if (is_system_record_name(path_to_utf8(it->path().filename()))) records.push_back(it->path());
    // Every file of the log's archive.
    std::error_code archive_ec;
    for (std::filesystem::directory_iterator it(archive_folder(data_dir), archive_ec), end; !archive_ec && it != end;
         it.increment(archive_ec))
        records.push_back(it->path());
    return records;
}

bool is_system_record_file(const FileIdentity& file, const std::filesystem::path& data_dir) {
    for (const std::filesystem::path& record : system_record_files(data_dir))
        if (identity_of(record) == file) return true;
    return false;
}

}  // namespace kitbay
