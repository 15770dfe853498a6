#include "app/startup.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "accounts/account_store.h"
#include "accounts/seed_password.h"
#include "app/app.h"
#include "app/service.h"
#include "desktop/system_desktop.h"
#include "server/files/stray_temp_files.h"
#include "server/system/connection_capacity.h"
#include "server/system/environment.h"
#include "server/system/error_text.h"
#include "server/system/lan_address.h"
#include "server/system/platform.h"
#include "server/system/utf8_path.h"
#include "server/version.h"

namespace kitbay {
namespace {

namespace asio = boost::asio;

const std::string rule(50, '=');

void print_line(const std::string& text) { platform::print(text + "\n"); }

void wait_for_enter(std::istream& in) {
    platform::print("按回车键退出...");
    std::string line;
    std::getline(in, line);
}

std::string local_url(unsigned short port) { return "http://127.0.0.1:" + std::to_string(port); }

// The program's shutdown: half a second after the answer, on the service
// thread, so that the process ends between two requests, never in the middle
// of one. A timer of the service's own context dies with it: a Ctrl+C within
// that half second ends the program the ordinary way.
void schedule_exit(asio::io_context& ioc) {
    auto timer = std::make_shared<asio::steady_timer>(ioc, std::chrono::milliseconds(500));
    timer->async_wait([timer](const boost::system::error_code& ec) {
        if (!ec) platform::end_process(0);
    });
}

// What is left after Ctrl+C (the workers joined, the state's last writes)
// normally takes moments, but a worker inside a read from a share that does
// not answer never returns: past a short wait the process ends regardless.
// Writes replace their file whole or append one line in one call, so cutting
// one off loses no more than that write.
void end_soon_whatever_remains() {
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        platform::end_process(0);
    }).detach();
}

}  // namespace

int run_program(const AppPaths& paths, unsigned short port, std::istream& in) {
    const std::string ip = get_local_ip();
    const std::string html_path = get_html_path(paths);
    std::error_code ec;
    if (!std::filesystem::exists(path_from_utf8(html_path), ec)) {
        print_line("错误：找不到 HTML 文件 " + html_path);
        wait_for_enter(in);
        return 0;
    }

    print_line(rule);
    print_line(std::string("  Kitbay V") + version_short + " - 局域网版");
    print_line(rule);
    print_line("  本机访问:  " + local_url(port));
    print_line("  局域网访问: http://" + ip + ":" + std::to_string(port));
    std::string data_dir;
    try {
        data_dir = get_data_dir(paths);
    } catch (const std::exception& error) {
        print_line("无法创建数据目录：" + error_text(error));
        return 1;
    }
    print_line("  数据目录: " + data_dir);
    // Before the service can start writes of its own under this pid.
    remove_stray_temp_files(path_from_utf8(data_dir));
    print_line(rule);
    print_line("  关闭此窗口或按 Ctrl+C 退出");
    print_line(rule);

    // Started before the port is bound and independent of it.
    std::thread([url = local_url(port)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        try {
            platform::open_in_browser(url);
        } catch (...) {
        }
    }).detach();

    try {
        asio::io_context ioc;
        const auto password_setting = environment_variable(admin_password_variable);
        App app({paths, make_system_desktop(), [&ioc] { schedule_exit(ioc); }, choose_seed_password(paths, password_setting),
                 platform::executable_path()});
        // Shown only while it is the way in: once users.json holds the
        // accounts, the seed password opens nothing.
        if (seed_password_needs_notice(password_setting, users_file_usable(paths)))
            print_line(seed_password_notice(app.accounts.seed_password));
        ServerLimits limits;
        limits.max_connections = raise_connection_capacity();
        Service service(ioc, app, {asio::ip::make_address_v4("0.0.0.0"), port}, limits);
        auto stop_watch = platform::watch_console_stop(ioc, [&ioc] { ioc.stop(); });
        ioc.run();
        print_line("\n已退出");
        end_soon_whatever_remains();
        return 0;
    } catch (const std::exception& error) {
        print_line("启动失败：" + error_text(error));
        wait_for_enter(in);
        return 0;
    }
}

}  // namespace kitbay
