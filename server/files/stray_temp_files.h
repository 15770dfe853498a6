#pragma once
// Temporary files that a killed process left behind. Every write of a data
// file (and every upload) goes through a temporary name beside its target
// (server/text/temp_name.h); a kill in between leaves that file, and nothing else
// would ever remove it.
#include <filesystem>

namespace kitbay {

// Removes, in data_dir and in data_dir/uploads (not deeper), every regular
// file named exactly in the temporary form ".kitbay-tmp-<pid>-<n>" when no
// running process has that pid, or when the pid is this process's own (at start this process has
// written nothing yet, so such a file was left by an earlier process with the
// same id). Other names and folders stay. Never throws: a folder that cannot
// be listed or a file that cannot be removed is passed over.
void remove_stray_temp_files(const std::filesystem::path& data_dir);

}  // namespace kitbay
