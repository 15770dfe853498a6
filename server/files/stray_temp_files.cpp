#include "server/files/stray_temp_files.h"

#include <cstdint>
#include <system_error>
#include <vector>

#include "server/system/platform.h"
#include "server/system/system_path.h"
#include "server/system/utf8_path.h"
#include "server/text/temp_name.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;

bool left_behind(std::uint64_t pid) {
    return pid == platform::current_process_id() || !platform::process_alive(pid);
}

// Listed first and removed afterwards: removing while iterating leaves it
// open whether the iterator still shows later entries.
void remove_stray_temp_files_in(const fs::path& folder) {
    std::vector<fs::path> strays;
    for (const FolderName& entry : folder_names(folder).value_or(std::vector<FolderName>())) {
        if (!entry.regular_file) continue;
        try {
            const auto pid = temp_name_pid(path_to_utf8(entry.name));
            if (pid && left_behind(*pid)) strays.push_back(folder / entry.name);
        } catch (const std::exception&) {
            // A name that does not convert to UTF-8 is none of ours.
        }
    }
    std::error_code ec;
    for (const auto& stray : strays) fs::remove(system_path(stray), ec);
}

}  // namespace

void remove_stray_temp_files(const fs::path& data_dir) {
    try {
        remove_stray_temp_files_in(data_dir);
        remove_stray_temp_files_in(data_dir / "uploads");
    } catch (const std::exception&) {
        // Out of memory at start: the strays wait for the next start.
    }
}

}  // namespace kitbay
