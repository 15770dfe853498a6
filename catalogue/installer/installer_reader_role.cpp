#include <exception>
#include <string>

#include "catalogue/installer/installer_facts.h"
#include "catalogue/installer/installer_reader.h"
#include "catalogue/installer/reader_frames.h"
#include "server/system/helper_process.h"

namespace kitbay {

namespace {

// A path is a few hundred bytes; anything much longer is no request of ours.
constexpr std::uint32_t longest_path = 64 * 1024;

}  // namespace

int run_installer_reader() {
    helper_side::prepare();
    for (;;) {
        char prefix[frame_prefix_size];
        if (!helper_side::read_input(prefix, sizeof prefix)) return 0;  // the server has gone
        const std::uint32_t length = frame_length(prefix);
        if (length > longest_path) return 2;
        std::string path(length, '\0');
        if (!helper_side::read_input(path.data(), path.size())) return 0;
        InstallerDetails details;
        try {
            details = read_installer_details(path);
        } catch (const std::exception&) {
        }
        if (!helper_side::write_output(framed(single_line_text(detail_members(details))))) return 0;
    }
}

}  // namespace kitbay
