// The desktop actions never hold the service thread: a shell call that waits
// for a person (a consent prompt) and a copy of any size run on threads of
// their own while every other request, and a download under way, goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "app/app.h"
#include "server/text/server_path.h"
#include "support/case_names.h"
#include "support/catalogue_fixture.h"
#include "support/held_gate.h"
#include "support/raw_connection.h"
#include "support/recording_desktop.h"
#include "support/server_files.h"
#include "support/sparse_file.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string info_request = "GET /api/info HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// Not an HTTP suite of the programs: the double lives in this process.
class DesktopOffTheServiceThread : public CatalogueFixture {
protected:
    // The server's desktop is a double whose calls named in `held` wait for the test.
    void start_with_held(const std::vector<std::string>& held) {
        ServerOptions options;
        options.prepare_app = [this, held](App& app) {
            auto desktop = std::make_unique<RecordingDesktop>();
            desktop->style = native_path_style();
            desktop->files = {installer()};
            desktop->env["TEMP"] = server_path(folder_.path());
            desktop->drives['E'] = {drive_cdrom, std::nullopt, std::nullopt};
            for (const std::string& name : held) desktop->during[name] = [gate = gate_] { gate->wait_here(); };
            app.desktop.calls = std::move(desktop);
        };
        start_server(options);
    }

    void SetUp() override {}
    void TearDown() override { gate_->release(); }

    std::string installer() const { return server_path(folder_.path() / "setup.exe"); }

    // What /api/info answers within five seconds; a stalled server answers nothing.
    std::string info_within_seconds() { return raw_exchange_until(server->port(), info_request, "\"success\"", 5s); }

    std::future<HttpResult> post_in_background(const std::string& target, const ordered_json& body) {
        return std::async(std::launch::async, [client = *admin, target, body]() mutable {
            return client.post_json(target, body);
        });
    }

    TempDir folder_{"kitbay-桌面线程"};
    // The double's calls named in `held` wait here.
    std::shared_ptr<HeldGate> gate_ = std::make_shared<HeldGate>();
};

TEST_F(DesktopOffTheServiceThread, AShellCallWaitingForAPersonHoldsUpNoRequestAndNoDownload) {
    start_with_held({"ShellExecuteW"});
    // Far more than the socket buffers on both sides hold, so that only a server at work sends more.
    const fs::path big = folder_.path() / "big.bin";
    write_file(big, "");
    append_hole(big, 256ull * 1024 * 1024);
    write_data_file("app_data.json", catalogue_of({server_path(big)}).dump());
    RawConnection download(server->port());
    ASSERT_TRUE(download.send("GET " + download_target(server_path(big)) +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: session_token=" + admin->session_token + "\r\n\r\n"));
    const std::size_t before = download.read_at_least(1024 * 1024).size();
    ASSERT_GE(before, 1024u * 1024) << download.received().substr(0, 300);

    auto install = post_in_background("/api/install_file", {{"filepath", installer()}});
    ASSERT_TRUE(gate_->someone_waits());

    const std::string info = info_within_seconds();
    EXPECT_EQ(info.rfind("HTTP/1.1 200", 0), 0u) << info;
    const std::size_t wanted = before + 64 * 1024 * 1024;
    EXPECT_GE(download.read_at_least(wanted, 10s).size(), wanted) << "the download stood still";

    gate_->release();
    EXPECT_EQ(install.get().json(), parse_json_text(R"({"success":true})"));
}

TEST_F(DesktopOffTheServiceThread, ACopyRunsBesideTheDesktopThreadAndHoldsUpNoRequest) {
    start_with_held({"copy"});
    const std::string target = server_join(server_path(folder_.path()), "副本");
    auto transfer = post_in_background("/api/transfer_file", {{"source_path", installer()}, {"target_dir", target}});
    ASSERT_TRUE(gate_->someone_waits());

    const std::string info = info_within_seconds();
    EXPECT_EQ(info.rfind("HTTP/1.1 200", 0), 0u) << info;
    // The desktop thread is free meanwhile: the shell is asked and answers.
    auto install = post_in_background("/api/install_file", {{"filepath", installer()}});
    ASSERT_EQ(install.wait_for(5s), std::future_status::ready) << "the shell waited for the copy";
    EXPECT_EQ(install.get().json(), parse_json_text(R"({"success":true})"));

    gate_->release();
    const std::string destination = server_join(target, "setup.exe");
    ordered_json expected;
    expected["success"] = true;
    expected["message"] = "转存成功：" + destination;
    expected["path"] = destination;
    EXPECT_EQ(transfer.get().json(), expected);
}

// Each route with one of its calls held: the server answers others meanwhile,
// and the route its own answer once the call returns.
struct HeldRouteCase : CaseRow {
    const char* route;
    const char* body;  // JSON, "installer" standing for the installer's path
    const char* held;
    const char* answer;
};

// The body with every text "installer" made the installer's path.
ordered_json with_installer(ordered_json value, const std::string& path) {
    if (value.is_string() && value == "installer") return path;
    if (value.is_structured())
        for (ordered_json& member : value) member = with_installer(member, path);
    return value;
}

class DesktopRoutesOffTheServiceThread : public DesktopOffTheServiceThread,
                                         public ::testing::WithParamInterface<HeldRouteCase> {};

TEST_P(DesktopRoutesOffTheServiceThread, OthersAreAnsweredWhileACallIsHeld) {
    const HeldRouteCase& row = GetParam();
    start_with_held({row.held});
    auto answer = post_in_background(row.route, with_installer(parse_json_text(row.body), installer()));
    ASSERT_TRUE(gate_->someone_waits());

    const std::string info = info_within_seconds();
    EXPECT_EQ(info.rfind("HTTP/1.1 200", 0), 0u) << info;

    gate_->release();
    EXPECT_EQ(answer.get().json(), parse_json_text(row.answer));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopRoutesOffTheServiceThread,
    ::testing::Values(
        HeldRouteCase{{"install_shell"}, "/api/install_file", R"({"filepath":"installer"})", "ShellExecuteW", R"({"success":true})"},
        HeldRouteCase{{"explorer_started"}, "/api/open_in_explorer", R"({"filepath":"installer"})", "CreateProcessW", R"({"success":true})"},
        HeldRouteCase{{"clipboard"}, "/api/copy_file", R"({"filepath":"installer"})", "OpenClipboard",
                      R"({"success":true,"message":"已复制到剪贴板"})"},
        HeldRouteCase{{"forward_registry"}, "/api/forward_to_app", R"({"filepath":"installer","app_name":"wechat"})", "RegOpenKeyExW",
                      R"({"success":true,"appFound":false,"message":"已复制文件，未找到 wechat，请手动打开后粘贴"})"},
        HeldRouteCase{{"launch_registry"}, "/api/launch_app", R"({"app_name":"qq"})", "RegOpenKeyExW",
                      R"({"success":true,"launched":false,"message":"未找到 qq，请手动打开"})"},
        HeldRouteCase{{"drives"}, "/api/detect_optical_drives", "{}", "GetDriveTypeW",
                      R"({"success":true,"drives":[{"letter":"E","path":"E:\\","name":"E盘","has_media":false,"free_space":0,)"
                      R"("total_space":0,"volume_label":"","type":"DVD/CD 驱动器"}]})"},
        HeldRouteCase{{"burn_drive_type"}, "/api/burn_files", R"({"file_paths":["installer"]})", "GetDriveTypeW",
                      R"({"success":true,"message":"已启动刻录向导"})"},
        HeldRouteCase{{"burn_staging_copy"}, "/api/burn_files", R"({"file_paths":["installer"]})", "copy",
                      R"({"success":true,"message":"已启动刻录向导"})"},
        HeldRouteCase{{"burn_drive_opened"}, "/api/burn_files", R"({"file_paths":["installer"]})", "ShellExecuteW",
                      R"({"success":true,"message":"已启动刻录向导"})"}),
    CaseName());

// The real copy of the server under test (this process, the Linux program or
// kitbay.exe under Wine), of a file that only the copy makes real.
class HttpDesktopLargeTransfer : public CatalogueFixture {
protected:
    TempDir folder_{"kitbay-大文件"};
};

TEST_F(HttpDesktopLargeTransfer, EveryRequestIsAnsweredWhileFourGibibytesAreCopied) {
    constexpr std::uint64_t size = 4ull * 1024 * 1024 * 1024;
    const fs::path source = folder_.path() / fs::u8path("大文件.bin");
    write_file(source, "");
    append_hole(source, size);
    const fs::path target = folder_.path() / fs::u8path("副本");
    const fs::path copy = target / fs::u8path("大文件.bin");
    // The copy takes as long as the disk needs to write 4 GiB, longer than a client's usual patience.
    const std::string body =
        ordered_json({{"source_path", server_path(source)}, {"target_dir", server_path(target)}}).dump();
    const std::string request = "POST /api/transfer_file HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Content-Type: application/json\r\nCookie: session_token=" +
                                admin->session_token + "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    auto transfer = std::async(std::launch::async, [port = server->port(), request] {
        return raw_exchange_until(port, request, "\"success\"", 10min);
    });
    for (int i = 0; i < 300 && !fs::exists(copy); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(fs::exists(copy)) << "the copy never began";

    // Asked again and again until the copy is done: each is answered while it runs.
    std::vector<std::uint64_t> copied_when_answered;
    while (transfer.wait_for(0s) != std::future_status::ready && copied_when_answered.size() < 1000) {
        const std::string info = raw_exchange_until(server->port(), info_request, "\"success\"", 5s);
        ASSERT_EQ(info.rfind("HTTP/1.1 200", 0), 0u) << info;
        std::error_code ec;
        copied_when_answered.push_back(fs::file_size(copy, ec));
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(copied_when_answered.empty());
    EXPECT_LT(copied_when_answered.front(), size) << "the first answer waited for the whole copy";
    const std::string answer = transfer.get();
    EXPECT_NE(answer.find("\"success\": true"), std::string::npos) << answer;
    EXPECT_EQ(fs::file_size(copy), size);
}

}  // namespace
}  // namespace kitbay::test
