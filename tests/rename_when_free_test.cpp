// A rename that another program blocks for a while (antivirus, OneDrive
// holding a fresh file) is tried again until it goes through or the
// patience is spent; any other failure ends it at once.
#include "server/system/rename_file.h"

#include <gtest/gtest.h>

#include <system_error>

namespace kitbay::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const RenamePatience short_patience{300ms, 10ms, 40ms};

// Refuses as a file in use for `held`, then renames (records nothing else).
struct HeldFile {
    Clock::duration held;
    Clock::time_point first = Clock::time_point::max();
    int calls = 0;
    bool moved = false;

    RenameNoReplace rename() {
        return [this](const fs::path& from, const fs::path& to) {
            ++calls;
            if (first == Clock::time_point::max()) first = Clock::now();
            if (Clock::now() - first < held)
                throw FileInUse("cannot move file", from, to, std::make_error_code(std::errc::device_or_resource_busy));
            moved = true;
        };
    }
};

TEST(RenameWhenFree, AFileHeldForAMomentIsMovedOnceItIsFree) {
    HeldFile file{100ms};
    std::atomic<bool> stopping{false};
    rename_when_free(file.rename(), "a.tmp", "a.exe", stopping, short_patience);
    EXPECT_TRUE(file.moved);
    EXPECT_GT(file.calls, 2);
}

TEST(RenameWhenFree, AFileHeldLongerThanThePatienceStaysWhereItIs) {
    HeldFile file{1h};
    std::atomic<bool> stopping{false};
    const Clock::time_point start = Clock::now();
    EXPECT_THROW(rename_when_free(file.rename(), "a.tmp", "a.exe", stopping, short_patience), FileInUse);
    EXPECT_FALSE(file.moved);
    // Windows' short sleeps may wake a little early.
    EXPECT_GE(Clock::now() - start, short_patience.total * 9 / 10);
    // The pauses grow, and the end of the patience is one last try, never a
    // spin of sleeps too short for the system's clock.
    EXPECT_LT(file.calls, 15);
}

TEST(RenameWhenFree, AnyOtherFailureIsNotTriedAgain) {
    int calls = 0;
    const RenameNoReplace taken = [&calls](const fs::path& from, const fs::path& to) {
        ++calls;
        throw fs::filesystem_error("cannot move file", from, to, std::make_error_code(std::errc::file_exists));
    };
    std::atomic<bool> stopping{false};
    EXPECT_THROW(rename_when_free(taken, "a.tmp", "a.exe", stopping, short_patience), fs::filesystem_error);
    EXPECT_EQ(calls, 1);
}

TEST(RenameWhenFree, AStoppingServerWaitsNoLonger) {
    HeldFile file{1h};
    std::atomic<bool> stopping{true};
    EXPECT_THROW(rename_when_free(file.rename(), "a.tmp", "a.exe", stopping, short_patience), FileInUse);
    EXPECT_EQ(file.calls, 1);
}

}  // namespace
}  // namespace kitbay::test
