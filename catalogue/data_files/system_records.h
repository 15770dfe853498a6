#pragma once
// The server's own records in the data directory, as files on disk: the
// accounts file, the log and the copies of either set aside when they could
// not be read, and the files of the log's archive. No data-file route, no
// download and no copy at the desktop may reach them, whatever path form or
// link leads there.
#include <filesystem>
#include <vector>

#include "catalogue/files/file_identity.h"

namespace kitbay {

// The records that lie in the data directory now (named as
// is_system_record_name says); empty when it cannot be listed.
std::vector<std::filesystem::path> system_record_files(const std::filesystem::path& data_dir);

// Whether the file is one of those records.
bool is_system_record_file(const FileIdentity& file, const std::filesystem::path& data_dir);

}  // namespace kitbay
