// The real program as a user meets it: its console, its start-up failures and
// its ways to end. Runs the Linux program, or kitbay.exe under Wine when
// KITBAY_TEST_TARGET names it.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>

#include "server/system/lan_address.h"
#include "server/system/utf8_path.h"
#include "support/child_pid.h"
#include "support/child_process.h"
#include "support/fake_browser.h"
#include "support/http_client.h"
#include "support/program_port.h"
#include "support/server_files.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string rule(50, '=');
const std::string admin_password = "process-test-pw";
constexpr auto start_limit = 60s;

bool is_windows_program() {
    std::string program = program_under_test();
    return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The program copied into a fresh folder, as an administrator would install it;
// it starts with a stand-in for the browser.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& hint = "kitbay-program", bool with_page = true,
                           FakeBrowser::Output browser_output = FakeBrowser::Output::silent)
        : folder_(hint), browser_(browser_output) {
        exe_ = folder_.path() / fs::path(program_under_test()).filename();
        fs::copy_file(program_under_test(), exe_);
        if (with_page) write_file(folder_.path() / "resources" / "kitbay.html", read_file(source_page()));
    }

    std::unique_ptr<ChildProcess> start(std::map<std::string, std::string> env = {}) {
        env.emplace("KITBAY_ADMIN_PASSWORD", admin_password);
        env.emplace("PATH", browser_.path_variable());
        return std::make_unique<ChildProcess>(program_command(exe_.string()), folder_.utf8(), env);
    }

    const fs::path& path() const { return folder_.path(); }
    const FakeBrowser& browser() const { return browser_; }

    // The browser's calls once there is one; the program waits a moment before
    // it opens the browser, and Wine takes longer still.
    std::vector<std::string> browser_calls_once_made() const {
        std::vector<std::string> calls;
        auto deadline = std::chrono::steady_clock::now() + start_limit;
        while ((calls = browser_.calls()).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        return calls;
    }

private:
    TempDir folder_;
    FakeBrowser browser_;
    fs::path exe_;
};

class ProcessProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto problem = program_port_problem(); !problem.empty()) FAIL() << problem;
        port_was_free_ = true;
    }

    // Waits for the banner's last line and for the port to answer.
    static void wait_until_serving(ChildProcess& program) {
        ASSERT_TRUE(program.wait_for_output("Ctrl+C 退出\n" + rule + "\n", start_limit)) << program.output();
        auto deadline = std::chrono::steady_clock::now() + start_limit;
        while (!port_accepts(PORT) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(port_accepts(PORT));
    }

    // The next test starts the program on the same port; a port held by something else stays held.
    void TearDown() override {
        if (port_was_free_) wait_until_program_port_free();
    }

private:
    bool port_was_free_ = false;
};

TEST_F(ProcessProgram, PrintsTheBannerAndEndsOnShutdown) {
    ProgramFolder folder;
    auto program = folder.start();
    wait_until_serving(*program);

    auto lines = lines_of(program->output());
    ASSERT_GE(lines.size(), 9u) << program->output();
    EXPECT_EQ(lines[0], rule);
    EXPECT_EQ(lines[1], "  Kitbay V3.1 - 局域网版");
    EXPECT_EQ(lines[2], rule);
    EXPECT_EQ(lines[3], "  本机访问:  http://127.0.0.1:5823");
    EXPECT_EQ(lines[4].rfind("  局域网访问: http://", 0), 0u);
    EXPECT_EQ(lines[4].substr(lines[4].size() - 5), ":5823");
    EXPECT_EQ(lines[5].rfind("  数据目录: ", 0), 0u);
    if (!is_windows_program()) {
        EXPECT_EQ(lines[5], "  数据目录: " + path_to_utf8(folder.path() / "data"));
    }
    EXPECT_EQ(lines[6], rule);
    EXPECT_EQ(lines[7], "  关闭此窗口或按 Ctrl+C 退出");
    EXPECT_EQ(lines[8], rule);
    EXPECT_TRUE(fs::is_directory(folder.path() / "data"));

    HttpClient client(PORT);
    client.post_json("/api/login", {{"username", "admin"}, {"password", admin_password}});
    auto res = client.post_json("/api/shutdown", {});
    EXPECT_EQ(res.json()["message"], "服务即将关闭");
    EXPECT_EQ(program->wait_exit(30s), std::optional<int>(0));
    // Under Wine the listening socket belongs to wineserver, which closes it
    // a moment after the process has gone.
    wait_until_program_port_free();
    EXPECT_FALSE(port_accepts(PORT));
}

// Without a set password the program draws one and shows it after the banner,
// until users.json holds the accounts; a set password is never shown.
TEST_F(ProcessProgram, ShowsADrawnSeedPasswordOnlyWhileItIsTheWayIn) {
    const std::string notice = "  初始管理员账号: admin  密码: ";
    ProgramFolder folder;
    std::string drawn;
    {
        auto program = folder.start({{"KITBAY_ADMIN_PASSWORD", ""}});  // empty counts as not set
        wait_until_serving(*program);
        ASSERT_TRUE(program->wait_for_output("修改密码）\n", start_limit)) << program->output();
        auto lines = lines_of(program->output());
        ASSERT_GE(lines.size(), 10u);
        EXPECT_EQ(lines[8], rule);
        ASSERT_EQ(lines[9].rfind(notice, 0), 0u) << lines[9];
        drawn = lines[9].substr(notice.size(), lines[9].find("  （") - notice.size());
        EXPECT_GE(drawn.size(), 12u) << lines[9];

        HttpClient client(PORT);
        ASSERT_EQ(client.post_json("/api/login", {{"username", "admin"}, {"password", drawn}}).json()["success"], true);
        // Saved before the answer: users.json is complete when the program is stopped.
        ASSERT_EQ(client.post_json("/api/user/add", {{"username", "li"}, {"password", "li-pass"}}).json()["success"],
                  true);
    }
    wait_until_program_port_free();
    // users.json exists now: nothing to show, and the drawn password opened only the seed account.
    auto again = folder.start({{"KITBAY_ADMIN_PASSWORD", ""}});
    wait_until_serving(*again);
    EXPECT_FALSE(again->wait_for_output(notice, 500ms)) << again->output();
    HttpClient client(PORT);
    EXPECT_EQ(client.post_json("/api/login", {{"username", "li"}, {"password", "li-pass"}}).json()["success"], true);

    ProgramFolder other;
    again.reset();
    wait_until_program_port_free();
    auto with_setting = other.start();
    wait_until_serving(*with_setting);
    EXPECT_FALSE(with_setting->wait_for_output(notice, 500ms)) << with_setting->output();
    EXPECT_EQ(with_setting->output().find(admin_password), std::string::npos);
}

// A drawn first password stays the same from start to start until it is used
// to save an account, kept in data/ where only the server's user can read it.
TEST_F(ProcessProgram, KeepsTheDrawnFirstPasswordAcrossStartsUntilAnAccountIsSaved) {
    const std::string notice = "  初始管理员账号: admin  密码: ";
    const fs::path kept = fs::path("data") / "first_password.txt";
    ProgramFolder folder;
    auto drawn_by = [&](ChildProcess& program) {
        wait_until_serving(program);
        EXPECT_TRUE(program.wait_for_output("修改密码）\n", start_limit)) << program.output();
        const std::string out = program.output();
        const std::size_t at = out.find(notice);
        if (at == std::string::npos) return std::string();
        const std::size_t from = at + notice.size();
        return out.substr(from, out.find("  （", from) - from);
    };
    std::string first;
    {
        auto program = folder.start({{"KITBAY_ADMIN_PASSWORD", ""}});
        first = drawn_by(*program);
        ASSERT_GE(first.size(), 12u) << program->output();
        ASSERT_TRUE(fs::exists(folder.path() / kept));
        if (!is_windows_program()) {
            struct stat info {};
            ASSERT_EQ(::stat((folder.path() / kept).c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        }
    }
    wait_until_program_port_free();
    auto second = folder.start({{"KITBAY_ADMIN_PASSWORD", ""}});
    EXPECT_EQ(drawn_by(*second), first);
    HttpClient client(PORT);
    ASSERT_EQ(client.post_json("/api/login", {{"username", "admin"}, {"password", first}}).json()["success"], true);
    EXPECT_NE(client.get(download_target(server_path(folder.path() / kept))).status, 200);
    ASSERT_EQ(client.post_json("/api/user/add", {{"username", "li"}, {"password", "li-pass"}}).json()["success"], true);
    EXPECT_FALSE(fs::exists(folder.path() / kept));
}

// The program under Wine sees Windows ids, which a Linux child's id says
// nothing about; there an id beyond any process stands in.
std::string dead_pid() { return is_windows_program() ? "99999999999" : std::to_string(ended_child().pid); }

TEST_F(ProcessProgram, RemovesTemporaryFilesThatKilledRunsLeftBehind) {
    ProgramFolder folder;
    const std::string stray = ".kitbay-tmp-" + dead_pid() + "-1";
    write_file(folder.path() / "data" / stray, "{\"half\":");
    write_file(folder.path() / "data" / "uploads" / stray, "MZ");
    write_file(folder.path() / "data" / "uploads" / "setup.exe", "MZ");
    auto program = folder.start();
    wait_until_serving(*program);
    EXPECT_FALSE(fs::exists(folder.path() / "data" / stray));
    EXPECT_FALSE(fs::exists(folder.path() / "data" / "uploads" / stray));
    EXPECT_TRUE(fs::exists(folder.path() / "data" / "uploads" / "setup.exe"));
}

// Administrators name data files as they like; only the server's own
// temporary form is removed at start, and that form cannot be saved.
TEST_F(ProcessProgram, KeepsADataFileNamedLikeATemporaryFileAcrossARestart) {
    ProgramFolder folder;
    const std::string name = "x.tmp-" + dead_pid();
    {
        auto program = folder.start();
        wait_until_serving(*program);
        HttpClient client(PORT);
        client.post_json("/api/login", {{"username", "admin"}, {"password", admin_password}});
        ASSERT_EQ(client.post_json("/api/save_local", {{"filename", name}, {"content", "kept"}}).json()["success"],
                  true);
        client.post_json("/api/shutdown", {});
        ASSERT_EQ(program->wait_exit(30s), std::optional<int>(0));
    }
    wait_until_program_port_free();
    auto again = folder.start();
    wait_until_serving(*again);
    EXPECT_EQ(read_file(folder.path() / "data" / name), "kept");
}

TEST_F(ProcessProgram, MissingPageWaitsForEnterAndCreatesNothing) {
    ProgramFolder folder("kitbay-no-page", /*with_page=*/false);
    auto program = folder.start();
    ASSERT_TRUE(program->wait_for_output("按回车键退出...", start_limit)) << program->output();
    auto lines = lines_of(program->output());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("错误：找不到 HTML 文件 ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("kitbay.html"), std::string::npos);
    if (!is_windows_program()) {
        EXPECT_EQ(lines[0], "错误：找不到 HTML 文件 " + path_to_utf8(folder.path() / "resources" / "kitbay.html"));
    }
    EXPECT_EQ(lines[1], "按回车键退出...");
    EXPECT_FALSE(port_accepts(PORT));
    EXPECT_FALSE(fs::exists(folder.path() / "data"));

    program->write_input("\n");
    EXPECT_EQ(program->wait_exit(30s), std::optional<int>(0));
    EXPECT_EQ(program->output().find(rule), std::string::npos);  // no banner
    EXPECT_FALSE(fs::exists(folder.path() / "data"));
}

TEST_F(ProcessProgram, BindFailurePrintsTheBannerThenTheErrorAndWaitsForEnter) {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor blocker(ioc);
    blocker.open(boost::asio::ip::tcp::v4());
    // Connections of earlier tests may linger in TIME_WAIT; a listener still excludes the program.
    blocker.set_option(boost::asio::socket_base::reuse_address(true));
    blocker.bind({boost::asio::ip::make_address_v4("0.0.0.0"), PORT});
    blocker.listen();

    ProgramFolder folder;
    auto program = folder.start();
    ASSERT_TRUE(program->wait_for_output("按回车键退出...", start_limit)) << program->output();
    auto lines = lines_of(program->output());
    auto failure = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("启动失败：", 0) == 0; });
    ASSERT_NE(failure, lines.end()) << program->output();
    EXPECT_GT(failure->size(), std::string("启动失败：").size());  // the error's text follows
    EXPECT_EQ(*(failure - 1), rule);  // after the whole banner
    EXPECT_EQ(lines.back(), "按回车键退出...");

    program->write_input("\n");
    EXPECT_EQ(program->wait_exit(30s), std::optional<int>(0));
}

TEST_F(ProcessProgram, InterruptSaysGoodbyeAndExitsZero) {
    ProgramFolder folder;
    auto program = folder.start();
    wait_until_serving(*program);
    program->send_signal(SIGINT);
    EXPECT_EQ(program->wait_exit(30s), std::optional<int>(0));
    auto lines = lines_of(program->output());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "已退出");
}

// A full pipe where the month's log file should be stands for a share that
// stops answering: the worker appending the login's entry waits in its write
// for ever, yet Ctrl+C still ends the program at once.
TEST_F(ProcessProgram, InterruptEndsTheProgramWhileAWorkerIsStuckInAWrite) {
    ProgramFolder folder;
    const fs::path logs = folder.path() / "data" / "logs";
    fs::create_directories(logs);
    char month[8];
    const std::time_t now = std::time(nullptr);
    std::strftime(month, sizeof month, "%Y-%m", std::localtime(&now));
    const fs::path log_file = logs / ("operations-" + std::string(month) + ".jsonl");
    ASSERT_EQ(::mkfifo(log_file.c_str(), 0600), 0);
    // Held open and never read: once full, every write into it waits.
    const int pipe_end = ::open(log_file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipe_end, 0);
    const std::string filler(4096, 'x');
    while (::write(pipe_end, filler.data(), filler.size()) > 0) {
    }

    auto program = folder.start();
    wait_until_serving(*program);
    // The login's answer waits for its log entry, which never lands.
    const std::string login = R"({"username":"admin","password":")" + admin_password + R"("})";
    const std::string answer = raw_exchange_until(
        PORT,
        "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(login.size()) + "\r\n\r\n" + login,
        "\r\n\r\n", 2s);
    EXPECT_EQ(answer.find("\r\n\r\n"), std::string::npos) << "the log's write did not wait: " << answer;

    program->send_signal(SIGINT);
    EXPECT_EQ(program->wait_exit(3s), std::optional<int>(0)) << program->output();
    EXPECT_EQ(lines_of(program->output()).back(), "已退出");
    ::close(pipe_end);
}

TEST_F(ProcessProgram, WorksFromAFolderWithAChineseName) {
    ProgramFolder folder("kitbay-软件仓库");
    auto program = folder.start();
    wait_until_serving(*program);
    EXPECT_NE(program->output().find("软件仓库"), std::string::npos) << program->output();
    HttpClient client(PORT);
    EXPECT_EQ(client.get("/").body, read_file(source_page()));
    auto data_dir = client.get("/api/get_data_path").json()["data_dir"].get<std::string>();
    EXPECT_NE(data_dir.find("软件仓库"), std::string::npos) << data_dir;
    EXPECT_TRUE(fs::is_directory(folder.path() / "data"));
}

TEST_F(ProcessProgram, OpensTheBrowserOnTheLocalAddress) {
    ProgramFolder folder;
    auto program = folder.start();
    wait_until_serving(*program);
    const std::vector<std::string> calls = folder.browser_calls_once_made();
    // Wine hands the URL to its browser launcher, which calls xdg-open with the root path spelled out.
    const std::string url = is_windows_program() ? "http://127.0.0.1:5823/" : "http://127.0.0.1:5823";
    EXPECT_EQ(calls, std::vector<std::string>{url + "\n"});
}

// Where no browser is set up, the opener complains on its output: the console
// is the program's own, and shows none of it.
TEST_F(ProcessProgram, TheBrowserOpenersOutputStaysOffTheConsole) {
    // Windows opens a browser through the shell, which writes on no console;
    // Wine's stand-in for it runs xdg-open on the program's own output.
    if (is_windows_program()) GTEST_SKIP() << "Wine's browser launcher, not the program's opener";
    ProgramFolder folder("kitbay-program", true, FakeBrowser::Output::complaints);
    auto program = folder.start();
    wait_until_serving(*program);
    ASSERT_EQ(folder.browser_calls_once_made().size(), 1u);
    // The stand-in complained before it recorded its call.
    EXPECT_FALSE(program->wait_for_output(FakeBrowser::complaint, 1s)) << program->output();
}

}  // namespace
}  // namespace kitbay::test
