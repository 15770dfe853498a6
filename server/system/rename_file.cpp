#include "server/system/rename_file.h"

#include <algorithm>
#include <thread>

namespace kitbay {

void rename_when_free(const RenameNoReplace& rename, const std::filesystem::path& from,
                      const std::filesystem::path& to, const std::atomic<bool>& stopping,
                      const RenamePatience& patience) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point give_up = Clock::now() + patience.total;
    std::chrono::milliseconds pause = patience.first_pause;
    for (;;) {
        try {
            return rename(from, to);
        } catch (const FileInUse&) {
            const Clock::time_point now = Clock::now();
            if (now >= give_up || stopping) throw;
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, give_up - now));
            pause = std::min(pause * 2, patience.longest_pause);
        }
    }
}

}  // namespace kitbay
