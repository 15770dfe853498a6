/*
 * Starts the server that HTTP tests talk to, choosing between a separate program and one built
 * from App and Service inside this process. The in-process one prepares its folder, builds the App
 * in it, binds the Service and only then starts the thread that runs both through one io_context.
 * Its destructor undoes this in an order that matters.
 */
#include "support/test_server.h"

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <thread>

#include "accounts/seed_password.h"
#include "app/app.h"
#include "app/service.h"
#include "desktop/system_desktop.h"
#include "server/system/platform.h"
#include "support/temp_dir.h"

namespace kitbay::test {

std::unique_ptr<TestServer> start_program_server(const std::string& program, const ServerOptions& options);

namespace {

class InProcessServer : public TestServer {
public:
    explicit InProcessServer(const ServerOptions& options) : folder_(options.folder_hint) {
        // As the program does at start: a client that leaves mid-download must not end the tests.
        platform::ignore_broken_pipe_signal();
        if (options.with_page)
            write_file(folder_.path() / "resources" / "kitbay.html", read_file(source_page()));
        // Runs after the page is written, so it can replace or remove the page too.
        if (options.before_start) options.before_start(folder_.path());
        // The setting reaches the program through its environment; here it is handed over directly.
        auto setting = options.env.find(admin_password_variable);
        const AppPaths paths = app_paths_in(folder_.utf8());
        // The shutdown callback only sets a flag: the server goes on running until the test drops
        // it.
        app_ = std::make_unique<App>(AppSetup{
            paths, make_system_desktop(), [this] { shutdown_ = true; },
            choose_seed_password(paths, setting == options.env.end() ? std::nullopt
                                                                     : std::optional<std::string>(setting->second)),
            options.installer_reader.empty() ? installer_reader_program() : options.installer_reader});
        if (options.prepare_app) options.prepare_app(*app_);
        // Port 0 lets the system pick a free port; port() asks the service which one it got.
        service_ = std::make_unique<Service>(
            ioc_, *app_, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));
        // Started last, so prepare_app and the service's constructor run before any handler can.
        thread_ = std::thread([this] { ioc_.run(); });
    }

    ~InProcessServer() override {
        // stop() makes run() return even with work pending; after the join no handler runs on that
        // thread, so the service can be destroyed from this one.
        ioc_.stop();
        thread_.join();
        service_.reset();
        // While the io_context lives: a desktop job dropped or finished now still holds its connection.
        app_->desktop.thread.stop();
    }

    unsigned short port() const override { return service_->port(); }
    const std::filesystem::path& app_dir() const override { return folder_.path(); }
    bool shutdown_seen() override { return shutdown_; }

private:
    // Declared first and so destroyed last: the folder goes after the App that works in it.
    TempDir folder_;
    std::unique_ptr<App> app_;
    boost::asio::io_context ioc_;
    std::unique_ptr<Service> service_;
    std::thread thread_;
    std::atomic<bool> shutdown_{false};
};

}  // namespace

std::filesystem::path source_page() {
    return std::filesystem::path(KITBAY_SOURCE_DIR) / "resources" / "kitbay.html";
}

bool testing_program() {
    const char* target = std::getenv("KITBAY_TEST_TARGET");
    // A variable set to an empty string counts as not set.
    return target && *target;
}

bool testing_windows_program() {
    const std::string target = program_under_test();
    // program_under_test() falls back to the built program, so its name alone does not show that a
    // separate target was asked for.
    return testing_program() && target.size() > 4 && target.compare(target.size() - 4, 4, ".exe") == 0;
}

std::string program_under_test() {
    const char* target = std::getenv("KITBAY_TEST_TARGET");
    if (target && *target) return target;
    return KITBAY_PROGRAM;
}

std::unique_ptr<TestServer> start_test_server(const ServerOptions& options) {
    // Doubles are set on an App object, which a separate program could not share.
    if (testing_program() && !options.prepare_app && options.installer_reader.empty()) return start_program_server(program_under_test(), options);
    return std::make_unique<InProcessServer>(options);
}

}  // namespace kitbay::test
