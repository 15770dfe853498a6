// kitbay.exe's real Windows calls under Wine, over HTTP: the clipboard's file
// drop read back by another program, a WeChat window brought forward, WeChat
// started from its registry entry, programs started, copies that keep their
// times and read-only attribute, and optical drives. Runs only against
// kitbay.exe; the Linux program's answers have their own tests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "support/accounts_fixture.h"
#include "support/case_names.h"
#include "support/catalogue_fixture.h"
#include "support/raw_connection.h"
#include "support/server_files.h"
#include "support/sparse_file.h"
#include "support/temp_dir.h"
#include "support/wine_desktop.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

// Runs the server against a shared Wine desktop and checks each desktop route by its JSON answer
// and, for most, by what it left behind: clipboard contents, window state, a started program's
// mark or copied files. Each test gets its own server, signed-in client and folder, while the Wine
// desktop outlives them. Helper programs play the other side, such as a WeChat window or a
// clipboard owner, and report through text files. A test therefore waits for a helper's first
// report before it sends the request. Paths cross to the server in Windows form and are checked on
// disk in their Linux form.
class HttpDesktopWine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_windows_program()) GTEST_SKIP() << "kitbay.exe's desktop under Wine";
        // The desktop is shared and not owned here, so what a test changes in it, such as the
        // registry or the clipboard, is still there for the next one.
        desktop_ = &WineDesktop::shared();
        ServerOptions options;
        options.env = desktop_->env();
        options.env["KITBAY_ADMIN_PASSWORD"] = seed_admin_password;
        // The tests that start a program wait for "started" in this file as proof that it really
        // ran.
        options.env["KITBAY_TEST_STARTED"] = WineDesktop::windows_path(started_file());
        server_ = start_test_server(options);
        admin_ = std::make_unique<HttpClient>(server_->port());
        const HttpResult login = admin_->post_json(
            "/api/login", {{"username", "admin"}, {"password", seed_admin_password}});
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // session.
        ASSERT_EQ(login.json()["success"], true) << login.body;
    }

    // Lies in the test's own folder, so a mark left by an earlier test cannot satisfy a later one.
    fs::path started_file() const { return files_.path() / "started.txt"; }

    // Runs WeChat.exe with its window shown that way, until the test ends;
    // with hang seconds its thread then answers no messages for that long.
    std::unique_ptr<ChildProcess> start_wechat(const std::string& show, const fs::path& state, int hang_seconds = 0) {
        std::vector<std::string> args = {(WineDesktop::helpers() / "WeChat.exe").string(),
                                         WineDesktop::windows_path(state), show, "120"};
        // The argument is left out altogether when there is no hang, not passed as "0".
        if (hang_seconds > 0) args.push_back(std::to_string(hang_seconds));
        auto process = desktop_->start(args);
        // The first report shows that the window is there; a request sent earlier might not find
        // it.
        wait_for_file_text(state, "visible=");
        return process;
    }

    // Reads the clipboard from a separate process, so the contents must have survived outside the
    // server. The result travels through a file, which is read straight after run and so relies on
    // the program having finished by then.
    std::string read_clipboard() {
        const fs::path out = files_.path() / "clipboard.txt";
        desktop_->run({"wine", (WineDesktop::helpers() / "clipboard_reader.exe").string(), WineDesktop::windows_path(out)});
        return read_file(out);
    }

    // Starts a program that occupies the clipboard, and returns once it reports ready. As the
    // tests use it, no text keeps the clipboard open, one text puts that text on it, and a second
    // argument makes the owner's thread sleep.
    std::unique_ptr<ChildProcess> start_holder(const std::vector<std::string>& text) {
        const fs::path ready = files_.path() / "holder-ready.txt";
        std::vector<std::string> args = {(WineDesktop::helpers() / "clipboard_holder.exe").string(),
                                         WineDesktop::windows_path(ready), "120"};
        args.insert(args.end(), text.begin(), text.end());
        auto process = desktop_->start(args);
        wait_for_file_text(ready, "ready");
        return process;
    }

    WineDesktop* desktop_ = nullptr;
    TempDir files_{"kitbay-wine-files"};
    // Members are destroyed in reverse order, so the client and the server go before the folder
    // whose files they work on.
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<HttpClient> admin_;
};

// One file name per row; the emoji lies outside the basic plane and takes two UTF-16 units in a
// Windows path, which a conversion of one unit at a time would spoil.
struct DropCase : CaseRow {
    const char* file_name;
};

class HttpDesktopWineClipboard : public HttpDesktopWine, public ::testing::WithParamInterface<DropCase> {};

TEST_P(HttpDesktopWineClipboard, FileDropReadBackWithDragQueryFile) {
    // The drop lives only while a program with a window runs.
    auto wechat = start_wechat("normal", files_.path() / "wechat-state.txt");
    // Text is put on the clipboard first, so the copy has something to replace.
    auto holder = start_holder({"text before"});
    const fs::path file = files_.path() / GetParam().file_name;
    write_file(file, "bytes");
    const std::string path = WineDesktop::windows_path(file);

    const HttpResult answer = admin_->post_json("/api/copy_file", {{"filepath", path}});

    EXPECT_EQ(answer.json(), parse_json_text(R"({"success":true,"message":"已复制到剪贴板"})")) << answer.body;
    // Three lines: one file in the drop, no text left from the earlier owner, and the file's full
    // path.
    EXPECT_EQ(read_clipboard(), "1\nno text\n" + path + "\n");
}

INSTANTIATE_TEST_SUITE_P(HttpCases, HttpDesktopWineClipboard,
                         ::testing::Values(DropCase{{"ascii"}, "setup.exe"}, DropCase{{"chinese"}, "安装包 v2.exe"},
                                           DropCase{{"non_bmp"}, "emoji😀.msi"}),
                         CaseName());

TEST_F(HttpDesktopWine, ClipboardHeldOpenByAnotherProgram) {
    // Without text the holder keeps the clipboard open, and Windows lets no other window open it
    // meanwhile.
    auto holder = start_holder({});
    write_file(files_.path() / "a.txt", "a");
    const HttpResult answer =
        admin_->post_json("/api/copy_file", {{"filepath", WineDesktop::windows_path(files_.path() / "a.txt")}});
    EXPECT_EQ(answer.json(), parse_json_text(R"({"success":false,"message":"无法打开剪贴板"})")) << answer.body;
}

// How the window is shown before the request; every row must end in the same state, visible and
// not minimised.
struct ForwardCase : CaseRow {
    const char* show;
};

class HttpDesktopWineForward : public HttpDesktopWine, public ::testing::WithParamInterface<ForwardCase> {};

TEST_P(HttpDesktopWineForward, WeChatWindowRestoredAndShown) {
    const fs::path state = files_.path() / "wechat-state.txt";
    auto wechat = start_wechat(GetParam().show, state);
    write_file(files_.path() / "a.txt", "a");

    const HttpResult answer = admin_->post_json(
        "/api/forward_to_app", {{"filepath", WineDesktop::windows_path(files_.path() / "a.txt")}, {"app_name", "wechat"}});

    EXPECT_EQ(answer.json(),
              parse_json_text(R"({"success":true,"appFound":true,"message":"已复制文件并打开 wechat，请在聊天窗口粘贴"})"))
        << answer.body;
    // The answer only says that a window was found, so the window's own report is awaited to show
    // that it came up.
    const std::string shown = wait_for_file_text(state, "visible=1 iconic=0");
    EXPECT_NE(shown.find("visible=1 iconic=0"), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(HttpCases, HttpDesktopWineForward,
                         ::testing::Values(ForwardCase{{"normal"}, "normal"}, ForwardCase{{"minimised"}, "minimised"},
                                           ForwardCase{{"hidden"}, "hidden"}),
                         CaseName());

TEST_F(HttpDesktopWine, HungWeChatDoesNotHoldTheServer) {
    // Restoring a minimised window waits for its thread unless the request is
    // posted; this one sleeps 15 s, which only a blocking call would wait out.
    const fs::path state = files_.path() / "wechat-state.txt";
    auto wechat = start_wechat("minimised", state, 15);
    write_file(files_.path() / "a.txt", "a");

    // The steady clock cannot jump when the system time is set, so the measured wait is real.
    const auto sent = std::chrono::steady_clock::now();
    const HttpResult answer = admin_->post_json(
        "/api/forward_to_app", {{"filepath", WineDesktop::windows_path(files_.path() / "a.txt")}, {"app_name", "wechat"}});
    const auto waited_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();

    EXPECT_EQ(answer.json(),
              parse_json_text(R"({"success":true,"appFound":true,"message":"已复制文件并打开 wechat，请在聊天窗口粘贴"})"))
        << answer.body;
    // Two seconds leaves room for a slow machine, yet is far below the 15 s that a blocking
    // restore would wait.
    EXPECT_LT(waited_ms, 2000) << "the answer waited for the hung window";
    // The posted restore is carried out once the thread answers again.
    const std::string shown = wait_for_file_text(state, "visible=1 iconic=0");
    EXPECT_NE(shown.find("visible=1 iconic=0"), std::string::npos) << shown;
}

TEST_F(HttpDesktopWine, AClipboardOwnerThatHangsHoldsUpNoRequestAndNoDownload) {
    // EmptyClipboard tells the owner, whose thread sleeps: the copy waits for it.
    auto holder = start_holder({"text before", "20"});
    write_file(files_.path() / "a.txt", "a");
    // Far more than the socket buffers on both sides hold, so that only a server at work sends more.
    const fs::path big = files_.path() / "big.bin";
    write_file(big, "");
    // The hole gives the file its 256 MiB without the data being written to disk.
    append_hole(big, 256ull * 1024 * 1024);
    // The server has been running since SetUp, so the test relies on it reading this catalogue
    // afterwards.
    write_file(server_->data_dir() / "app_data.json", catalogue_of({WineDesktop::windows_path(big)}).dump());
    // A raw connection lets the test choose how much it takes, so the download can be left half
    // done and taken up again.
    RawConnection download(server_->port());
    ASSERT_TRUE(download.send("GET " + download_target(WineDesktop::windows_path(big)) +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: session_token=" + admin_->session_token +
                              "\r\n\r\n"));
    // The first MiB proves that the download is under way before the clipboard is touched; before
    // may be more than asked for.
    const std::size_t before = download.read_at_least(1024 * 1024).size();
    ASSERT_GE(before, 1024u * 1024) << download.received().substr(0, 300);

    // The thread gets its own copy of the client, so admin_ is not used from two threads.
    auto copy = std::async(std::launch::async, [client = *admin_, path = WineDesktop::windows_path(files_.path() / "a.txt")]() mutable {
        return client.post_json("/api/copy_file", {{"filepath", path}});
    });
    // Still waiting after a second means that the request is held by the owner, without which the
    // checks below would prove nothing. The get in the message is evaluated only on failure, when
    // the future is ready; otherwise it would block and use up the result.
    ASSERT_NE(copy.wait_for(std::chrono::seconds(1)), std::future_status::ready) << copy.get().body;

    const std::string info = raw_exchange_until(
        server_->port(), "GET /api/info HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "\"success\"");
    EXPECT_EQ(info.rfind("HTTP/1.1 200", 0), 0u) << info;
    // More than the socket buffers hold, and little enough to arrive while Windows waits for the owner.
    const std::size_t wanted = before + 24 * 1024 * 1024;
    // The count is of everything received so far: with 1 MiB read before, 25 MiB are wanted in
    // all.
    EXPECT_GE(download.read_at_least(wanted).size(), wanted) << "the download stood still";
    // Checked after the other answers, since only a copy still waiting now shows that they arrived
    // during the wait.
    EXPECT_NE(copy.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the answers came only once the copy was done";

    EXPECT_EQ(copy.get().json(), parse_json_text(R"({"success":true,"message":"已复制到剪贴板"})"));
}

TEST_F(HttpDesktopWine, LaunchStartsWeChatFromItsRegistryFolder) {
    const std::string folder = WineDesktop::windows_path(WineDesktop::helpers());
    const std::string key = R"(HKCU\Software\Tencent\WeChat)";
    // /f overwrites an existing value without asking, as nobody is there to reply.
    desktop_->run({"wine", "reg", "add", key, "/v", "InstallPath", "/t", "REG_SZ", "/d", folder, "/f"});

    const HttpResult answer = admin_->post_json("/api/launch_app", {{"app_name", "wechat"}});
    // Removed after the answer, because the route has to find it, and before the checks, so that
    // no failure leaves the entry in the shared registry for other tests.
    desktop_->run({"wine", "reg", "delete", key, "/f"});

    ordered_json expected;
    expected["success"] = true;
    expected["launched"] = true;
    expected["exe_path"] = folder + "\\WeChat.exe";
    expected["message"] = "已打开 wechat";
    EXPECT_EQ(answer.json(), expected) << answer.body;
    EXPECT_EQ(wait_for_file_text(started_file(), "started"), "started\n");
}

TEST_F(HttpDesktopWine, InstallStartsTheFileWithTheShell) {
    const HttpResult answer = admin_->post_json(
        "/api/install_file", {{"filepath", WineDesktop::windows_path(WineDesktop::helpers() / "WeChat.exe")}});
    EXPECT_EQ(answer.json(), parse_json_text(R"({"success":true})")) << answer.body;
    EXPECT_EQ(wait_for_file_text(started_file(), "started"), "started\n");
}

TEST_F(HttpDesktopWine, OpenInExplorerStartsExplorer) {
    // The space in the name makes the path one that must survive being put on a command line.
    write_file(files_.path() / "a b.txt", "a");
    const HttpResult answer = admin_->post_json(
        "/api/open_in_explorer", {{"filepath", WineDesktop::windows_path(files_.path() / "a b.txt")}});
    EXPECT_EQ(answer.json(), parse_json_text(R"({"success":true})")) << answer.body;
}

TEST_F(HttpDesktopWine, TransferKeepsTimesAndTheReadOnlyAttribute) {
    const fs::path source = files_.path() / "只读.txt";
    write_file(source, "read only");
    // 400 days back, far from any time that a fresh copy would get.
    const auto old_time = fs::last_write_time(source) - std::chrono::hours(24 * 400);
    fs::last_write_time(source, old_time);
    // Wine shows a file without write permission as read-only, so clearing the write bits here
    // sets the Windows attribute.
    fs::permissions(source, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const fs::path target = files_.path() / "新" / "更深";

    const HttpResult answer = admin_->post_json(
        "/api/transfer_file",
        {{"source_path", WineDesktop::windows_path(source)}, {"target_dir", WineDesktop::windows_path(target)}});

    const std::string destination = WineDesktop::windows_path(target / "只读.txt");
    ordered_json expected;
    expected["success"] = true;
    expected["message"] = "转存成功：" + destination;
    expected["path"] = destination;
    EXPECT_EQ(answer.json(), expected) << answer.body;
    EXPECT_EQ(read_file(target / "只读.txt"), "read only");
    // The difference is cut to whole seconds, so less than a second either way counts as equal,
    // which allows for clocks of different fineness.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(fs::last_write_time(target / "只读.txt") - old_time).count(), 0);
    // The read-only attribute comes back as a missing write bit; the other bits are not compared.
    EXPECT_EQ(fs::status(target / "只读.txt").permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(HttpDesktopWine, OpticalDrivesListedAndFilesStagedForTheBurn) {
    const HttpResult drives = admin_->post_json("/api/detect_optical_drives", ordered_json::object());
    const ordered_json listed = drives.json();
    ASSERT_EQ(listed["success"], true) << drives.body;
    // These two checks stop the test, because indexing a const JSON array past its end is
    // undefined.
    ASSERT_EQ(listed["drives"].size(), 2u) << drives.body;
    EXPECT_EQ(listed["drives"][0]["letter"], "E");
    EXPECT_EQ(listed["drives"][0]["name"], "KITBAY_CD");
    EXPECT_EQ(listed["drives"][0]["has_media"], true);
    // An empty drive has no label to show, so its name is made of the letter and 盘, and both sizes
    // are zero.
    EXPECT_EQ(listed["drives"][1],
              parse_json_text(R"({"letter":"F","path":"F:\\","name":"F盘","has_media":false,"free_space":0,)"
                              R"("total_space":0,"volume_label":"","type":"DVD/CD 驱动器"})"));

    write_file(files_.path() / "刻录.exe", "to burn");
    const HttpResult burn = admin_->post_json(
        "/api/burn_files", {{"file_paths", {WineDesktop::windows_path(files_.path() / "刻录.exe")}}, {"drive_idx", 0}});
    EXPECT_EQ(burn.json(), parse_json_text(R"({"success":true,"message":"已启动刻录向导"})")) << burn.body;
    // The staging folder's full name is not known here, so any folder in the temp folder that
    // begins with burn_files_ and holds the file counts.
    bool staged = false;
    for (const auto& entry : fs::directory_iterator(desktop_->temp_folder()))
        if (entry.path().filename().string().rfind("burn_files_", 0) == 0 && fs::exists(entry.path() / "刻录.exe"))
            staged = true;
    EXPECT_TRUE(staged);
}

}  // namespace
}  // namespace kitbay::test
