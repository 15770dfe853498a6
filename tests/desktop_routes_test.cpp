// The desktop routes over the recording desktop: the answers' fields, order
// and messages for each situation at the server's desktop.
#include "desktop/routes.h"

#include <gtest/gtest.h>

#include "accounts/guards.h"
#include "app/app.h"
#include "app/route_table.h"
#include "server/http/router.h"
#include "support/case_names.h"
#include "support/recording_desktop.h"
#include "support/settled_answer.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

// The situations a row can choose from; make_desk builds each of them afresh, so no row sees what
// another has done.
enum class Desk { bare, wechat_running, wechat_behind_lock, qq_behind_lock, wechat_installed, qq_installed, two_drives };

FakeWindow app_window(Handle handle, std::uint32_t pid, const std::string& title) {
    FakeWindow w;
    w.handle = handle;
    w.pid = pid;
    // Differs from the thread of the browser window in lock_foreground, so the two windows belong
    // to different threads as well as different processes.
    w.thread = 900;
    w.title = title;
    w.rect = {0, 0, 400, 300};
    return w;
}

// The browser the user clicked keeps the foreground: Windows refused it to the server.
void lock_foreground(RecordingDesktop& desktop) {
    // The browser is added to the windows already there, so the caller has to set its own list
    // first: assigning the list afterwards would drop the browser while foreground_window still
    // named its handle.
    FakeWindow browser = app_window(50, 77, "Kitbay - Chromium");
    browser.thread = 500;
    desktop.windows.push_back(browser);
    desktop.foreground_window = browser.handle;
    desktop.foreground_refused = true;
}

const char* const wechat_exe = R"(C:\Program Files\Tencent\WeChat\WeChat.exe)";
const char* const qq_exe = R"(C:\Program Files\Tencent\QQ\Bin\QQ.exe)";

// Builds the state that a row's answer depends on. The base is the same for all: two files, one
// folder and TEMP; a path not put in, such as D:\gone.exe, stands for a missing file. The result
// is a unique_ptr because the App or Desktop that receives it takes it over.
std::unique_ptr<RecordingDesktop> make_desk(Desk desk) {
    auto desktop = std::make_unique<RecordingDesktop>();
    desktop->files = {R"(D:\pkg\a.txt)", R"(D:\tools\Tool.exe)"};
    // Known as a folder and not as a file, which the row that tries to burn D:\pkg depends on.
    desktop->folders = {R"(D:\pkg)"};
    desktop->env["TEMP"] = R"(C:\Temp)";
    switch (desk) {
        case Desk::bare:
            break;
        // The braces give the window a scope of its own; without them the later case labels would
        // jump past its initialisation, which C++ forbids.
        case Desk::wechat_running: {
            desktop->processes = {{40, "WeChat.exe"}};
            FakeWindow main;
            main.handle = 1;
            main.pid = 40;
            main.title = "微信";
            main.rect = {0, 0, 400, 300};
            desktop->windows = {main};
            break;
        }
        // The application runs and has a window, but the browser holds the foreground, so
        // activating it can't bring it to the front.
        case Desk::wechat_behind_lock:
            desktop->processes = {{40, "WeChat.exe"}};
            desktop->windows = {app_window(1, 40, "微信")};
            lock_foreground(*desktop);
            break;
        case Desk::qq_behind_lock:
            desktop->processes = {{41, "QQ.exe"}};
            desktop->windows = {app_window(2, 41, "QQ")};
            lock_foreground(*desktop);
            break;
        // The program is on disk but no process runs, so it has to be found and started instead of
        // activated.
        case Desk::wechat_installed:
            desktop->files.insert(wechat_exe);
            break;
        case Desk::qq_installed:
            desktop->files.insert(qq_exe);
            break;
        // Two drives without label or size, E and G, so that an index can be told apart by the
        // letter it selects.
        case Desk::two_drives:
            desktop->drives['E'] = {drive_cdrom, std::nullopt, std::nullopt};
            desktop->drives['G'] = {drive_cdrom, std::nullopt, std::nullopt};
            break;
    }
    return desktop;
}

struct RouteCase : CaseRow {
    // Must match a path in the route table exactly; answer_of throws for one that isn't there.
    const char* path;
    Desk desk;
    // JSON in a raw string: the doubled backslashes are JSON's own escapes, so D:\\pkg\\a.txt
    // reaches the route as D:\pkg\a.txt.
    const char* body;
    const char* answer;
};

class DesktopRoutes : public ::testing::TestWithParam<RouteCase> {
protected:
    // Sends one row through a complete App: it builds the desk, makes the request, looks up the
    // route and returns the body of the settled answer. App and folder live for this call only, so
    // rows can run in any order.
    std::string answer_of(const RouteCase& row) {
        // The application reads its catalogue's state from a folder of its own.
        test::TempDir folder;
        // Declared after the folder and therefore destroyed before it, so the application is gone
        // by the time its folder is cleared away.
        App app(AppSetup{app_paths_in(folder.utf8()), make_desk(row.desk), {}, {}, {}});
        // 11 is how Beast writes HTTP version 1.1.
        StringRequest request{http::verb::post, row.path, 11};
        // Set for every row, including the one whose body is empty.
        request.set(http::field::content_type, "application/json");
        request.body() = row.body;
        RequestContext ctx{request, "127.0.0.1"};
        // Uses the application's own route table and guard check, so a row also covers how the
        // path is wired to its handler.
        Router router(route_table(app), guard_check(app.accounts.sessions));
        // The search compares paths only and takes the first match. std::get throws if the settled
        // answer holds something other than a text response, which fails the row.
        for (const Route& route : router.routes())
            if (route.path == row.path)
                return std::get<StringResponse>(settled_answer(route, router.run(route, ctx), ctx)).body();
        // A mistyped path in a row ends here and fails loudly instead of comparing an empty
        // answer.
        throw std::logic_error("no such route");
    }
};

TEST_P(DesktopRoutes, AnswerForTheDesktop) {
    const std::string answer = answer_of(GetParam());
    // Both texts are parsed first, so blanks and the way characters are escaped make no
    // difference; the raw answer is printed on a mismatch.
    EXPECT_EQ(parse_json_text(answer), parse_json_text(GetParam().answer)) << answer;
}

// An application left behind the browser still counts as found; only the forward message changes
// and asks for a click on the taskbar. Names are matched exactly, so "WeChat" is no known key, and
// an empty name leaves two blanks in the message. A custom path comes before the finder if the
// file exists, otherwise it is passed over. With two drives, index 1 is the second, 2 finds no
// drive, and -3 lies below -2 and gets the range message.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopRoutes,
    ::testing::Values(
        RouteCase{{"install_missing"}, "/api/install_file", Desk::bare, R"({"filepath":"D:\\gone.exe"})", R"({"success":false,"message":"文件不存在"})"},
        RouteCase{{"install_null_path"}, "/api/install_file", Desk::bare, R"({"filepath":null})", R"({"success":false,"message":"文件不存在"})"},
        RouteCase{{"install_started"}, "/api/install_file", Desk::bare, R"({"filepath":"D:\\pkg\\a.txt"})", R"({"success":true})"},
        RouteCase{{"install_number_path"}, "/api/install_file", Desk::bare, R"({"filepath":5})", R"({"success":false,"message":"字段 filepath 必须是文本"})"},
        RouteCase{{"explorer_started"}, "/api/open_in_explorer", Desk::bare, R"({"filepath":"D:\\pkg\\a.txt"})", R"({"success":true})"},
        RouteCase{{"transfer_done"}, "/api/transfer_file", Desk::bare, R"({"source_path":"D:\\pkg\\a.txt","target_dir":"E:\\新"})",
                  R"({"success":true,"message":"转存成功：E:\\新\\a.txt","path":"E:\\新\\a.txt"})"},
        RouteCase{{"transfer_no_source"}, "/api/transfer_file", Desk::bare, R"({"target_dir":"E:\\x"})", R"({"success":false,"message":"源文件不存在"})"},
        RouteCase{{"transfer_bad_body_prefixed"}, "/api/transfer_file", Desk::bare, R"({"source_path":"D:\\pkg\\a.txt","target_dir":[1]})",
                  R"({"success":false,"message":"转存失败：字段 target_dir 必须是文本"})"},
        RouteCase{{"copy_done"}, "/api/copy_file", Desk::bare, R"({"filepath":"D:\\pkg\\a.txt"})", R"({"success":true,"message":"已复制到剪贴板"})"},
        RouteCase{{"copy_missing_field"}, "/api/copy_file", Desk::bare, "{}", R"({"success":false,"message":"文件不存在"})"},
        RouteCase{{"forward_clipboard_fails_first"}, "/api/forward_to_app", Desk::wechat_running, R"({"filepath":"D:\\gone","app_name":"wechat"})",
                  R"({"success":false,"message":"文件不存在"})"},
        RouteCase{{"forward_wechat_running"}, "/api/forward_to_app", Desk::wechat_running, R"({"filepath":"D:\\pkg\\a.txt","app_name":"wechat"})",
                  R"({"success":true,"appFound":true,"message":"已复制文件并打开 wechat，请在聊天窗口粘贴"})"},
        RouteCase{{"forward_wechat_left_behind_flashes"}, "/api/forward_to_app", Desk::wechat_behind_lock, R"({"filepath":"D:\\pkg\\a.txt","app_name":"wechat"})",
                  R"({"success":true,"appFound":true,"message":"已复制文件，请点击任务栏上的微信后粘贴"})"},
        RouteCase{{"forward_qq_left_behind_flashes"}, "/api/forward_to_app", Desk::qq_behind_lock, R"({"filepath":"D:\\pkg\\a.txt","app_name":"qq"})",
                  R"({"success":true,"appFound":true,"message":"已复制文件，请点击任务栏上的QQ后粘贴"})"},
        RouteCase{{"launch_left_behind_keeps_its_message"}, "/api/launch_app", Desk::wechat_behind_lock, R"({"app_name":"wechat"})",
                  R"({"success":true,"launched":true,"exe_path":"","message":"已打开 wechat"})"},
        RouteCase{{"forward_wechat_started"}, "/api/forward_to_app", Desk::wechat_installed, R"({"filepath":"D:\\pkg\\a.txt","app_name":"wechat"})",
                  R"({"success":true,"appFound":true,"message":"已复制文件并打开 wechat，请在聊天窗口粘贴"})"},
        RouteCase{{"forward_qq_not_found"}, "/api/forward_to_app", Desk::bare, R"({"filepath":"D:\\pkg\\a.txt","app_name":"qq"})",
                  R"({"success":true,"appFound":false,"message":"已复制文件，未找到 qq，请手动打开后粘贴"})"},
        RouteCase{{"forward_empty_name_two_spaces"}, "/api/forward_to_app", Desk::wechat_running, R"({"filepath":"D:\\pkg\\a.txt"})",
                  R"({"success":true,"appFound":false,"message":"已复制文件，请手动打开  后粘贴"})"},
        RouteCase{{"forward_capitalised_is_no_key"}, "/api/forward_to_app", Desk::wechat_running, R"({"filepath":"D:\\pkg\\a.txt","app_name":"WeChat"})",
                  R"({"success":true,"appFound":false,"message":"已复制文件，请手动打开 WeChat 后粘贴"})"},
        RouteCase{{"launch_running"}, "/api/launch_app", Desk::wechat_running, R"({"app_name":"wechat"})",
                  R"({"success":true,"launched":true,"exe_path":"","message":"已打开 wechat"})"},
        RouteCase{{"launch_found"}, "/api/launch_app", Desk::qq_installed, R"({"app_name":"qq"})",
                  R"({"success":true,"launched":true,"exe_path":"C:\\Program Files\\Tencent\\QQ\\Bin\\QQ.exe","message":"已打开 qq"})"},
        RouteCase{{"launch_custom_before_finder"}, "/api/launch_app", Desk::qq_installed, R"({"app_name":"qq","custom_path":"D:\\tools\\Tool.exe"})",
                  R"({"success":true,"launched":true,"exe_path":"D:\\tools\\Tool.exe","message":"已打开 qq"})"},
        RouteCase{{"launch_custom_missing_passed_over"}, "/api/launch_app", Desk::qq_installed, R"({"app_name":"qq","custom_path":"D:\\gone.exe"})",
                  R"({"success":true,"launched":true,"exe_path":"C:\\Program Files\\Tencent\\QQ\\Bin\\QQ.exe","message":"已打开 qq"})"},
        RouteCase{{"launch_custom_empty_name"}, "/api/launch_app", Desk::bare, R"({"app_name":"","custom_path":"D:\\tools\\Tool.exe"})",
                  R"({"success":true,"launched":true,"exe_path":"D:\\tools\\Tool.exe","message":"已打开 "})"},
        RouteCase{{"launch_qq_nowhere"}, "/api/launch_app", Desk::bare, R"({"app_name":"qq"})",
                  R"({"success":true,"launched":false,"message":"未找到 qq，请手动打开"})"},
        RouteCase{{"launch_unknown_no_path"}, "/api/launch_app", Desk::bare, R"({"app_name":"notepad"})",
                  R"({"success":true,"launched":false,"message":"未找到 notepad 程序路径，请手动打开"})"},
        RouteCase{{"drives_none"}, "/api/detect_optical_drives", Desk::bare, "", R"({"success":true,"drives":[]})"},
        RouteCase{{"burn_no_drive"}, "/api/burn_files", Desk::bare, R"({"file_paths":[]})", R"({"success":false,"message":"未找到可用的光驱"})"},
        RouteCase{{"burn_second_drive"}, "/api/burn_files", Desk::two_drives, R"({"file_paths":["D:\\pkg\\a.txt"],"drive_idx":1})",
                  R"({"success":true,"message":"已启动刻录向导"})"},
        RouteCase{{"burn_index_past_end"}, "/api/burn_files", Desk::two_drives, R"({"drive_idx":2})", R"({"success":false,"message":"未找到可用的光驱"})"},
        RouteCase{{"burn_index_below_minus_count"}, "/api/burn_files", Desk::two_drives, R"({"drive_idx":-3})",
                  R"({"success":false,"message":"光驱序号超出范围：-3"})"},
        RouteCase{{"burn_index_not_whole"}, "/api/burn_files", Desk::two_drives, R"({"drive_idx":1.5})",
                  R"({"success":false,"message":"字段 drive_idx 必须是整数"})"},
        RouteCase{{"burn_folder_fails"}, "/api/burn_files", Desk::two_drives, R"({"file_paths":["D:\\pkg"]})",
                  R"({"success":false,"message":"启动刻录失败"})"}),
    CaseName());

// Calls the handler directly instead of through an App, because the checks need the recording
// desktop afterwards, not just the answer.
TEST(DesktopRoutesBurn, SecondDriveOpenedAfterStaging) {
    Desktop desktop;
    desktop.calls = make_desk(Desk::two_drives);
    desktop.record_refusal = no_record_refusal;
    // The cast is valid because make_desk always creates a RecordingDesktop. The Desktop keeps
    // ownership, so this reference lives only as long as it does.
    RecordingDesktop& desk = static_cast<RecordingDesktop&>(*desktop.calls);
    StringRequest request{http::verb::post, "/api/burn_files", 11};
    request.set(http::field::content_type, "application/json");
    // A negative index counts from the end: with E and G present, -1 selects G, the same drive as
    // index 1.
    request.body() = R"({"file_paths":["D:\\pkg\\a.txt"],"drive_idx":-1})";
    RequestContext ctx{request, "127.0.0.1"};
    // The answer itself is not looked at here; what matters is what the handler did on the
    // desktop.
    settled_answer(api_burn_files(desktop, ctx), ctx);
    // Exactly one copy, from the source into a staging folder below the TEMP value that make_desk
    // sets.
    EXPECT_EQ(desk.copies, (std::vector<std::pair<std::string, std::string>>{
                               {R"(D:\pkg\a.txt)", R"(C:\Temp\burn_files_1700000000\a.txt)"}}));
    // Looking at the last call checks the order too: the drive may be opened only after the files
    // are staged, or the user would see it without them.
    EXPECT_EQ(desk.calls.back(), R"(ShellExecuteW(null, "G:\", null))");
}

// One refused file must stop the whole burn before it has left any trace, not just be skipped.
TEST(DesktopRoutesBurn, ARecordAmongTheFilesStagesNothingAndOpensNoDrive) {
    Desktop desktop;
    desktop.calls = make_desk(Desk::two_drives);
    RecordingDesktop& desk = static_cast<RecordingDesktop&>(*desktop.calls);
    // The record has to exist on the desk; otherwise the handler could turn it down as a missing
    // file and the refusal would go untested.
    desk.files.insert(R"(D:\data\users.json)");
    // Stands in for the real check: text means refused and is shown to the user, an empty string
    // means the file may be used.
    desktop.record_refusal = [](const std::string& path) {
        return path == R"(D:\data\users.json)" ? "不能访问系统数据文件" : "";
    };
    StringRequest request{http::verb::post, "/api/burn_files", 11};
    request.set(http::field::content_type, "application/json");
    // The ordinary file comes first on purpose of the check: a handler that tested and copied file
    // by file would already have copied a.txt when it reached the record.
    request.body() = R"({"file_paths":["D:\\pkg\\a.txt","D:\\data\\users.json"]})";
    RequestContext ctx{request, "127.0.0.1"};
    const Response answer = settled_answer(api_burn_files(desktop, ctx), ctx);
    // The refusal text arrives unchanged as the message, with no prefix in front of it.
    EXPECT_EQ(parse_json_text(std::get<StringResponse>(answer).body()),
              parse_json_text(R"({"success":false,"message":"不能访问系统数据文件"})"));
    EXPECT_TRUE(desk.copies.empty());
    // Not even an empty staging folder may be made, so the refusal has to come before the folder
    // and not just before the first copy.
    EXPECT_EQ(desk.count("create_folders"), 0u);
    EXPECT_EQ(desk.count("ShellExecuteW"), 0u);
}

}  // namespace
}  // namespace kitbay::test
