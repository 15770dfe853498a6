// Each desktop action run with its n-th Windows call failing, for every n:
// nothing escapes, every handle opened is closed, memory is freed exactly
// once unless the clipboard took it, the clipboard is never left open, and
// the answer is one of the action's own.
#include "desktop/desktop_calls.h"

#include <gtest/gtest.h>

#include <set>

#include "desktop/app_locator.h"
#include "desktop/file_actions.h"
#include "desktop/file_drop.h"
#include "desktop/optical_drives.h"
#include "desktop/window_activation.h"
#include "support/case_names.h"
#include "support/recording_desktop.h"

namespace kitbay::test {
namespace {

// A desktop on which every action goes its longest way.
void furnish(RecordingDesktop& desktop) {
    // The two files on D: are the sources for copying and burning; the program on E: is the one
    // that the registry entry below leads to.
    desktop.files = {R"(D:\pkg\a.txt)", R"(D:\pkg\b.txt)", R"(E:\W\WeChat.exe)"};
    desktop.env["TEMP"] = R"(C:\Temp)";
    desktop.processes = {{40, "WeChat.exe"}, {41, "Weixin.exe"}};
    // Neither image path is among the files above, so a search that starts from the running
    // processes finds nothing there and has to go on to the registry.
    desktop.images = {{40, R"(F:\gone\WeChat.exe)"}, {41, R"(F:\gone\Weixin.exe)"}};
    desktop.registry[R"(Software\Tencent\WeChat)"]["InstallPath"] = {RegistryValue::Kind::text, R"(E:\W)"};
    FakeWindow small;
    small.handle = 1;
    small.pid = 40;
    small.title = "微信";
    small.rect = {0, 0, 100, 100};
    // Copied from the first window, so both share process, title and size; only the handle and the
    // hidden, minimised state differ.
    FakeWindow main = small;
    main.handle = 2;
    main.iconic = true;
    main.visible = false;
    desktop.windows = {small, main};
    desktop.drives['E'] = {drive_cdrom, "盘", DiskSpace{1, 2}};
}

// The success flag goes into the text, so the right message with the wrong flag is not an accepted
// outcome.
std::string result_text(const DesktopResult& result) {
    return (result.success ? "ok " : "failed ") + result.message;
}

struct MatrixCase : CaseRow {
    // A plain function pointer is enough because the lambdas capture nothing. Each turns its own
    // result type into text, which lets one test body serve all actions.
    std::string (*run)(RecordingDesktop&);
    std::set<std::string> outcomes;
};

class FailMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(FailMatrix, EveryCallFailingInTurn) {
    RecordingDesktop clean;
    furnish(clean);
    // The undisturbed run comes first: its list of calls sets how many failures to try and names
    // each of them.
    const std::string clean_outcome = GetParam().run(clean);
    ASSERT_TRUE(GetParam().outcomes.count(clean_outcome)) << clean_outcome;
    // With no recorded call the loop below would not run at all, and the test would pass without
    // checking anything.
    ASSERT_FALSE(clean.calls.empty());

    for (std::size_t n = 1; n <= clean.calls.size(); ++n) {
        // fail_at counts from 1 and the list from 0, so n = 3 fails the third call, named by
        // calls[2].
        SCOPED_TRACE("call " + std::to_string(n) + " failing: " + clean.calls[n - 1]);
        // A fresh desktop for each failure, so that handles, memory and clipboard state from the
        // last round can't blur the checks.
        RecordingDesktop desktop;
        furnish(desktop);
        desktop.fail_at = n;
        // Declared outside the macro, because the statement inside ASSERT_NO_THROW has a scope of
        // its own.
        std::string outcome;
        ASSERT_NO_THROW(outcome = GetParam().run(desktop));
        EXPECT_TRUE(GetParam().outcomes.count(outcome)) << outcome;
        EXPECT_TRUE(desktop.open_handles.empty()) << "a handle was left open";
        EXPECT_FALSE(desktop.clipboard_open);
        // Memory that the clipboard accepted belongs to the system and must have no free; every
        // other block must have exactly one, so both a leak and a double free show up.
        for (Handle memory : desktop.allocated)
            EXPECT_EQ(desktop.frees[memory], desktop.clipboard_drop == memory ? 0 : 1) << "GlobalFree count";
    }
}

// Each set holds the answers for success and for failure at some call, so a new message in an
// action has to be added here.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailMatrix,
    ::testing::Values(
        MatrixCase{{"clipboard_file_drop"},
                   [](RecordingDesktop& d) { return result_text(copy_file_to_clipboard(d, R"(D:\pkg\a.txt)")); },
                   {"ok 已复制到剪贴板", "failed 文件不存在", "failed 内存分配失败", "failed 内存锁定失败",
                    "failed 无法打开剪贴板", "failed 剪贴板设置失败"}},
        MatrixCase{{"find_wechat"},
                   [](RecordingDesktop& d) { return find_wechat(d).value_or("none"); },
                   {R"(E:\W\WeChat.exe)", "none"}},
        MatrixCase{{"activate_wechat"},
                   [](RecordingDesktop& d) {
                       return std::string(activate_app(d, "wechat", std::string(R"(E:\W\WeChat.exe)")) ? "yes" : "no");
                   },
                   {"yes", "no"}},
        MatrixCase{{"transfer"},
                   [](RecordingDesktop& d) {
                       const TransferResult r = transfer_file(d, R"(D:\pkg\a.txt)", R"(E:\new)", no_record_refusal);
                       const std::size_t colon = r.message.find("：");
                       // The full-width colon takes three bytes in UTF-8, so adding 3 keeps it
                       // whole. What follows, a path or a reason, varies and is cut:
                       // "转存成功：E:\new\a.txt" becomes "转存成功：".
                       return colon == std::string::npos ? r.message : r.message.substr(0, colon + 3);
                   },
                   {"转存成功：", "转存失败：", "源文件不存在"}},
        MatrixCase{{"burn_staging"},
                   [](RecordingDesktop& d) {
                       const std::vector<std::string> paths = {R"(D:\pkg\a.txt)", R"(D:\pkg\b.txt)"};
                       return std::string(trigger_burn_wizard(d, 'E', paths, "SOFTWARE") ? "yes" : "no");
                   },
                   {"yes", "no"}},
        MatrixCase{{"drive_records"},
                   [](RecordingDesktop& d) { return std::to_string(optical_drive_records(d).size()); },
                   {"0", "1"}}),
    CaseName());

}  // namespace
}  // namespace kitbay::test
