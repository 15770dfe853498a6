#include "server/stray_temp_files.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "server/platform.h"
#include "server/utf8_path.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;

// The pid in a name that ends in ".tmp-<digits>"; nothing for any other name.
// A number too large for any pid still counts: no process can own that file.
std::optional<std::uint64_t> temp_file_pid(const std::string& name) {
    static const std::string marker = ".tmp-";
    const auto at = name.rfind(marker);
    if (at == std::string::npos) return std::nullopt;
    const char* first = name.data() + at + marker.size();
    const char* last = name.data() + name.size();
    if (first == last || *first < '0' || *first > '9') return std::nullopt;
    std::uint64_t pid = 0;
    const auto [end, error] = std::from_chars(first, last, pid);
    if (end != last) return std::nullopt;
    if (error == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
    return pid;
}

bool left_behind(std::uint64_t pid) {
    return pid == platform::current_process_id() || !platform::process_alive(pid);
}

// Listed first and removed afterwards: removing while iterating leaves it
// open whether the iterator still shows later entries.
void remove_stray_temp_files_in(const fs::path& folder) {
    std::vector<fs::path> strays;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code entry_ec;
        if (it->symlink_status(entry_ec).type() != fs::file_type::regular) continue;
        try {
            const auto pid = temp_file_pid(path_to_utf8(it->path().filename()));
            if (pid && left_behind(*pid)) strays.push_back(it->path());
        } catch (const std::exception&) {
            // A name that does not convert to UTF-8 is none of ours.
        }
    }
    for (const auto& stray : strays) fs::remove(stray, ec);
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
