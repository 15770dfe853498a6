// The icons being answered: one copy whatever the number of connections
// sending it, one read whatever the number of workers asking at once, and
// what they hold within the budgets.
#include "catalogue/installer/shared_icons.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace kitbay::test {
namespace {

constexpr std::size_t KiB = 1024;

// A reader that counts its reads and gives an icon of `size` bytes.
struct Reader {
    std::size_t size;
    std::atomic<int> reads{0};
    std::function<std::optional<std::string>()> read() {
        return [this]() -> std::optional<std::string> {
            ++reads;
            return std::string(size, 'i');
        };
    }
};

TEST(SharedIcons, AnIconAskedAgainIsTheSameCopyReadOnce) {
    SharedIcons icons(64 * KiB, 256 * KiB);
    Reader reader{10 * KiB};
    const auto first = icons.icon("C:/a.exe", "t1", reader.read()).icon;
    const auto second = icons.icon("C:/a.exe", "t1", reader.read()).icon;
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(reader.reads, 1);
    EXPECT_EQ(icons.live_bytes(), 10 * KiB);
}

TEST(SharedIcons, AChangedProgramIsReadAgain) {
    SharedIcons icons(64 * KiB, 256 * KiB);
    Reader reader{KiB};
    const auto old_icon = icons.icon("C:/a.exe", "t1", reader.read()).icon;
    const auto new_icon = icons.icon("C:/a.exe", "t2", reader.read()).icon;
    EXPECT_NE(old_icon.get(), new_icon.get());
    EXPECT_EQ(reader.reads, 2);
}

TEST(SharedIcons, WorkersAskingAtOnceWaitForOneRead) {
    SharedIcons icons(64 * KiB, 256 * KiB);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> reads{0};
    const auto slow_read = [&]() -> std::optional<std::string> {
        ++reads;
        released.wait();
        return std::string(KiB, 'i');
    };
    std::vector<std::future<std::shared_ptr<const std::string>>> asks;
    for (int i = 0; i < 8; ++i)
        asks.push_back(std::async(std::launch::async, [&] { return icons.icon("C:/a.exe", "t", slow_read).icon; }));
    while (reads == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
    const auto first = asks.front().get();
    for (std::size_t i = 1; i < asks.size(); ++i) EXPECT_EQ(asks[i].get().get(), first.get());
    EXPECT_EQ(reads, 1);
}

TEST(SharedIcons, AProgramWithoutAnIconIsReadOnce) {
    SharedIcons icons(64 * KiB, 256 * KiB);
    int reads = 0;
    const auto none = [&]() -> std::optional<std::string> {
        ++reads;
        return std::nullopt;
    };
    EXPECT_FALSE(icons.icon("C:/a.exe", "t", none).icon);
    const SharedIcons::Found again = icons.icon("C:/a.exe", "t", none);
    EXPECT_FALSE(again.icon);
    EXPECT_FALSE(again.busy);
    EXPECT_EQ(reads, 1);
}

TEST(SharedIcons, IconsBeingSentStayWithinTheLiveBudget) {
    SharedIcons icons(0, 100 * KiB);
    Reader reader{40 * KiB};
    const auto a = icons.icon("C:/a.exe", "t", reader.read()).icon;
    const auto b = icons.icon("C:/b.exe", "t", reader.read()).icon;
    const SharedIcons::Found c = icons.icon("C:/c.exe", "t", reader.read());
    EXPECT_TRUE(c.busy);
    EXPECT_FALSE(c.icon);
    EXPECT_EQ(icons.live_bytes(), 80 * KiB);
    // Being sent, an icon is still shared beyond the budget.
    EXPECT_EQ(icons.icon("C:/a.exe", "t", reader.read()).icon.get(), a.get());
}

TEST(SharedIcons, AnIconSentByNobodyIsKeptWithinTheKeptBudgetTheLatestAskedFirst) {
    SharedIcons icons(100 * KiB, 1024 * KiB);
    Reader reader{40 * KiB};
    icons.icon("C:/a.exe", "t", reader.read());
    icons.icon("C:/b.exe", "t", reader.read());
    icons.icon("C:/a.exe", "t", reader.read());  // asked again: b is now the oldest
    EXPECT_EQ(reader.reads, 2);
    icons.icon("C:/c.exe", "t", reader.read());  // b leaves
    EXPECT_EQ(icons.live_bytes(), 80 * KiB);
    icons.icon("C:/a.exe", "t", reader.read());
    EXPECT_EQ(reader.reads, 3);
    icons.icon("C:/b.exe", "t", reader.read());
    EXPECT_EQ(reader.reads, 4);
}

TEST(SharedIcons, AnIconIsCountedOutWhenItsLastConnectionIsDone) {
    std::shared_ptr<const std::string> sent;
    {
        SharedIcons icons(0, 100 * KiB);
        Reader reader{KiB};
        sent = icons.icon("C:/a.exe", "t", reader.read()).icon;
        EXPECT_EQ(icons.live_bytes(), KiB);
        sent.reset();
        EXPECT_EQ(icons.live_bytes(), 0u);
        // And made again when asked again, as nothing kept it.
        sent = icons.icon("C:/a.exe", "t", reader.read()).icon;
        EXPECT_EQ(reader.reads, 2);
    }
    // A connection may end after the server let go of its icons.
    sent.reset();
}

}  // namespace
}  // namespace kitbay::test
