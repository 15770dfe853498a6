// Bringing an application forward: which windows count, which one is chosen,
// the state an activation leaves the window in, the order of its changes, and
// starting the executable instead.
#include "desktop/window_activation.h"

#include <gtest/gtest.h>

#include <set>

#include "support/case_names.h"
#include "support/recording_desktop.h"

namespace kitbay::test {
namespace {

// window() gives this pid to its windows, so they belong to the searched process unless of_process
// changes it.
constexpr std::uint32_t wechat_pid = 40;

// Takes a width and height and turns them into a rectangle starting at (100, 50). The thread is
// derived from the handle, so window 1 runs on thread 901, distinct from the browser's 500.
FakeWindow window(Handle handle, const std::string& title, std::int32_t width = 400, std::int32_t height = 300) {
    FakeWindow w;
    w.handle = handle;
    w.pid = wechat_pid;
    w.thread = 900 + static_cast<std::uint32_t>(handle);
    w.title = title;
    w.rect = {100, 50, 100 + width, 50 + height};
    return w;
}

FakeWindow hidden(FakeWindow w) {
    w.visible = false;
    return w;
}

// Replaces the rectangle with one parked far off screen, 160 by 28, whatever size the window was
// made with. That is below the size limit, so the case passes only if minimised windows are exempt
// from it.
FakeWindow minimised(FakeWindow w) {
    w.iconic = true;
    w.rect = {-32000, -32000, -31840, -31972};
    return w;
}

FakeWindow of_process(FakeWindow w, std::uint32_t pid) {
    w.pid = pid;
    return w;
}

// `collected` lists the handles that pass the filter, in enumeration order; `chosen` is the one to
// bring forward.
struct ChoiceCase : CaseRow {
    std::vector<FakeWindow> windows;
    std::vector<Handle> collected;
    Handle chosen;  // 0: none
};

class WindowChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(WindowChoice, FilterThenMainWindowsThenLongestTitleFirstEnumeratedOnTies) {
    RecordingDesktop desktop;
    desktop.windows = GetParam().windows;
    const auto candidates = collect_windows_by_pids(desktop, {wechat_pid});
    std::vector<Handle> collected;
    for (const auto& candidate : candidates) collected.push_back(candidate.window);
    EXPECT_EQ(collected, GetParam().collected);
    // 0 can stand for no choice because no window in the table has that handle.
    EXPECT_EQ(choose_window(candidates).value_or(0), GetParam().chosen);
}

// The default window is 400 by 300 and is kept, while 299 in either direction is left out. A main
// window's title wins over a longer other title, as 微信 does over "Settings and more". Length is
// counted in characters: 微信微信微信 has 6 in 18 bytes and "微信 abcd" has 7 in 11, so counting bytes
// would choose the wrong window.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowChoice,
    ::testing::Values(
        ChoiceCase{{"large_enough"}, {window(1, "微信")}, {1}, 1},
        ChoiceCase{{"width_299_left_out"}, {window(1, "微信", 299, 400)}, {}, 0},
        ChoiceCase{{"height_299_left_out"}, {window(1, "微信", 400, 299)}, {}, 0},
        ChoiceCase{{"minimised_small_kept"}, {minimised(window(1, "微信", 10, 10))}, {1}, 1},
        ChoiceCase{{"hidden_large_kept"}, {hidden(window(1, "微信"))}, {1}, 1},
        ChoiceCase{{"untitled_never"}, {window(1, "")}, {}, 0},
        ChoiceCase{{"other_process_never"}, {of_process(window(1, "微信"), 41)}, {}, 0},
        ChoiceCase{{"main_window_beats_longer_title"}, {window(1, "Settings and more"), window(2, "微信")}, {1, 2}, 2},
        ChoiceCase{{"longest_main_title_wins"}, {window(1, "微信"), window(2, "微信 - 文件传输")}, {1, 2}, 2},
        ChoiceCase{{"tie_first_enumerated"}, {window(1, "Chat A"), window(2, "Chat B")}, {1, 2}, 1},
        ChoiceCase{{"title_length_in_characters"}, {window(1, "微信微信微信"), window(2, "微信 abcd")}, {1, 2}, 2}),
    CaseName());

// What is in the foreground when the request comes: the browser the user
// just clicked, no window at all, or the browser with the foreground locked.
enum class Front { browser, nothing, locked };

// `target` must have handle 1, which the test passes to activate_window and expects on top.
struct ActivationCase : CaseRow {
    FakeWindow target;
    Front front;
    std::vector<std::string> changes;  // the calls that change the window or the input, in order
};

class WindowActivation : public ::testing::TestWithParam<ActivationCase> {};

constexpr Handle browser = 50;

FakeWindow browser_window() {
    FakeWindow w;
    w.handle = browser;
    w.pid = 77;
    w.thread = 500;
    w.title = "Kitbay - Chromium";
    w.rect = {0, 0, 1200, 900};
    return w;
}

// The calls that change something. Whatever the activation asks on the way
// (state, threads, sizes) is its own business and may come and go.
std::vector<std::string> changing_calls(const RecordingDesktop& desktop) {
    // Names are matched in call_names, and the full text with its arguments is taken from `calls`
    // at the same index, so the two lists must stay parallel.
    const std::set<std::string> changing = {"ShowWindowAsync", "SetWindowPos", "AttachThreadInput",
                                            "SetForegroundWindow", "FlashWindowEx"};
    std::vector<std::string> changes;
    for (std::size_t i = 0; i < desktop.calls.size(); ++i)
        if (changing.count(desktop.call_names[i])) changes.push_back(desktop.calls[i]);
    return changes;
}

TEST_P(WindowActivation, WindowEndsRestoredShownOnTopAndInTheForegroundOrFlashing) {
    const ActivationCase& row = GetParam();
    RecordingDesktop desktop;
    // The target goes first because the checks below read its state from windows[0].
    desktop.windows = {row.target, browser_window()};
    // For Front::nothing the foreground window stays empty, so there is no thread whose input
    // could be borrowed.
    if (row.front != Front::nothing) desktop.foreground_window = browser;
    desktop.foreground_refused = row.front == Front::locked;
    const bool in_front = row.front != Front::locked;

    // False means that the foreground was refused, not that nothing happened: the window is still
    // restored, shown and raised, and it flashes instead.
    EXPECT_EQ(activate_window(desktop, 1), in_front);

    EXPECT_FALSE(desktop.windows[0].iconic);
    EXPECT_TRUE(desktop.windows[0].visible);
    EXPECT_EQ(desktop.top_window, Handle{1});
    // Granted only while the server's thread borrowed the foreground window's input, which it gave back.
    EXPECT_EQ(desktop.foreground_window.value_or(0), in_front ? Handle{1} : browser);
    EXPECT_TRUE(desktop.attached_inputs.empty());
    EXPECT_EQ(desktop.flashing, in_front ? std::set<Handle>{} : std::set<Handle>{1});
    EXPECT_EQ(changing_calls(desktop), row.changes);
}

// Every change is posted to the window's thread (ShowWindowAsync,
// SWP_ASYNCWINDOWPOS = 0x4000): a program that hangs must not hold the server.
const std::string raise = "SetWindowPos(1, HWND_TOP, 0, 0, 0, 0, 16451)";
// The input borrowed is the browser's (thread 500), never the target's own (901).
const std::vector<std::string> foreground_through_browser = {
    raise, "AttachThreadInput(7, 500, true)", "SetForegroundWindow(1)", "AttachThreadInput(7, 500, false)"};

// A restore or show, when the window needs one, comes before the raise.
std::vector<std::string> then(std::vector<std::string> first, const std::vector<std::string>& rest) {
    // `first` is a copy, so the shared lists can be reused by several rows.
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// The flags 16451 are 0x4043: besides the asynchronous 0x4000 they hold SWP_SHOWWINDOW (0x40),
// SWP_NOMOVE (0x2) and SWP_NOSIZE (0x1), so the four zeros change neither place nor size.
// ShowWindowAsync gets 9, SW_RESTORE, for a minimised window and 5, SW_SHOW, for a hidden one. A
// window that is both needs the restore alone, as that also shows it. In the refused case the
// borrowed input is given back before the flash.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowActivation,
    ::testing::Values(
        ActivationCase{{"normal"}, window(1, "微信"), Front::browser, foreground_through_browser},
        ActivationCase{{"minimised"}, minimised(window(1, "微信")), Front::browser,
                       then({"ShowWindowAsync(1, 9)"}, foreground_through_browser)},
        ActivationCase{{"hidden"}, hidden(window(1, "微信")), Front::browser,
                       then({"ShowWindowAsync(1, 5)"}, foreground_through_browser)},
        ActivationCase{{"minimised_and_hidden"}, hidden(minimised(window(1, "微信"))), Front::browser,
                       then({"ShowWindowAsync(1, 9)"}, foreground_through_browser)},
        ActivationCase{{"nothing_in_front_nothing_borrowed"}, window(1, "微信"), Front::nothing,
                       {raise, "SetForegroundWindow(1)"}},
        ActivationCase{{"refused_window_flashes"}, window(1, "微信"), Front::locked,
                       then(foreground_through_browser, {"FlashWindowEx(1, FLASHW_ALL | FLASHW_TIMERNOFG)"})}),
    CaseName());

struct AppCase : CaseRow {
    const char* app_name;
    std::vector<ProcessEntry> processes;
    std::vector<FakeWindow> windows;
    const char* exe_path;  // nullptr: none
    // ShellExecuteW reports success with a value above 32, so 42 passes and 32 is the highest
    // failure.
    std::intptr_t shell_result;
    bool activated;
    const char* started;  // the ShellExecuteW call, "" when none
};

class ActivateApp : public ::testing::TestWithParam<AppCase> {};

// Tries the way through a window first and the executable second. The result is true when either
// worked.
TEST_P(ActivateApp, WindowForwardOrExecutableStarted) {
    const AppCase& row = GetParam();
    RecordingDesktop desktop;
    desktop.processes = row.processes;
    desktop.windows = row.windows;
    desktop.shell_result = row.shell_result;
    // The files the fake desktop knows. A path outside this list is not handed to the shell, as
    // the executable_missing row shows.
    desktop.files = {R"(C:\WeChat\WeChat.exe)", "Tool.exe"};
    const auto exe = row.exe_path ? std::optional<std::string>(row.exe_path) : std::nullopt;

    EXPECT_EQ(activate_app(desktop, row.app_name, exe), row.activated);
    std::string started;
    // Picks out the shell call by the start of its text; `started` stays empty when there is none.
    for (const auto& call : desktop.calls)
        if (call.rfind("ShellExecuteW", 0) == 0) started = call;
    EXPECT_EQ(started, row.started);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActivateApp,
    ::testing::Values(
        AppCase{{"window_forward_nothing_started"}, "wechat", {{wechat_pid, "Weixin.exe"}}, {window(1, "微信")}, R"(C:\WeChat\WeChat.exe)", 42, true, ""},
        AppCase{{"running_without_window_started"}, "wechat", {{wechat_pid, "WeChat.exe"}}, {window(1, "微信", 100, 100)}, R"(C:\WeChat\WeChat.exe)", 42,
                true, R"(ShellExecuteW("open", "C:\WeChat\WeChat.exe", "C:\WeChat"))"},
        AppCase{{"not_running_started"}, "qq", {}, {}, R"(C:\WeChat\WeChat.exe)", 42, true,
                R"(ShellExecuteW("open", "C:\WeChat\WeChat.exe", "C:\WeChat"))"},
        AppCase{{"no_folder_part_null_directory"}, "", {}, {}, "Tool.exe", 42, true, R"(ShellExecuteW("open", "Tool.exe", null))"},
        AppCase{{"shell_refuses"}, "qq", {}, {}, R"(C:\WeChat\WeChat.exe)", 32, false,
                R"(ShellExecuteW("open", "C:\WeChat\WeChat.exe", "C:\WeChat"))"},
        AppCase{{"executable_missing"}, "qq", {}, {}, R"(C:\nowhere.exe)", 42, false, ""},
        AppCase{{"no_executable"}, "landrop", {}, {}, nullptr, 42, false, ""},
        AppCase{{"other_name_looked_up_as_itself"}, "Notepad", {{wechat_pid, "notepad.exe"}}, {window(1, "Untitled - Notepad")}, nullptr, 42, true, ""},
        AppCase{{"key_is_case_sensitive"}, "WeChat", {{wechat_pid, "Weixin.exe"}}, {window(1, "微信")}, nullptr, 42, false, ""}),
    CaseName());

}  // namespace
}  // namespace kitbay::test
