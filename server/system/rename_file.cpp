#include "server/system/rename_file.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kitbay {

void rename_when_free(const RenameNoReplace& rename, const std::filesystem::path& from,
                      const std::filesystem::path& to, const std::atomic<bool>& stopping,
                      const RenamePatience& patience) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point give_up = Clock::now() + patience.total;
    std::chrono::milliseconds pause = patience.first_pause;
    // Set for the try at the end of the patience: its failure is the last.
    // Decided here, not by the clock, since a short sleep may wake early.
    bool last_try = false;
    for (;;) {
        try {
            return rename(from, to);
        } catch (const FileInUse&) {
            if (last_try || stopping) throw;
            const Clock::duration left = give_up - Clock::now();
            if (left <= pause) {
                last_try = true;
                if (left > Clock::duration::zero()) std::this_thread::sleep_for(left);
            } else {
                std::this_thread::sleep_for(pause);
            }
            pause = std::min(pause * 2, patience.longest_pause);
        }
    }
}

}  // namespace kitbay
