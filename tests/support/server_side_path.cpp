/*
 * Names local files and folders in the form that the server under test understands. The choice
 * hangs on one check, whether a target program is set and ends in ".exe"; it decides both the
 * drive-letter form and the separator rules that joins follow.
 */
#include "support/server_side_path.h"

#include <algorithm>

#include "server/system/utf8_path.h"
#include "support/test_server.h"

namespace kitbay::test {
namespace {

bool program_under_wine() {
    if (!testing_program()) return false;
    const std::string program = program_under_test();
    return program.size() >= 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

}  // namespace

PathStyle server_path_style() { return program_under_wine() ? PathStyle::windows : native_path_style(); }

std::string server_side_path(const std::filesystem::path& local) {
    if (!program_under_wine()) return path_to_utf8(local);
    std::string path = "Z:" + local.generic_u8string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string server_side_join(const std::string& folder, const std::string& relative) {
    std::string joined = folder;
    std::size_t start = 0;
    // The bound includes size(), so an empty `relative` still joins one empty part. For "a/b" the
    // parts end at 1 and 3, and start = 4 stops the loop.
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        joined = join_path(joined, relative.substr(start, end - start), server_path_style());
        start = end + 1;
    }
    return joined;
}

}  // namespace kitbay::test
