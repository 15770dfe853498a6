/*
 * Runs the real program as a child process and presents it to tests as a TestServer. The
 * constructor refuses a busy port, fills a temporary folder, runs the test's hook, starts the
 * child and polls the port until it accepts. The destructor ends the child and waits for the port
 * to come free, so servers can follow one another on it.
 */
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "server/system/lan_address.h"
#include "support/child_process.h"
#include "support/fake_browser.h"
#include "support/http_client.h"
#include "support/program_port.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace kitbay::test {
namespace {

// The program in a fresh folder of its own, listening on its fixed port.
class ProgramServer : public TestServer {
public:
    ProgramServer(const std::string& program, const ServerOptions& options) : folder_(options.folder_hint) {
        // Checked first, because the polling below cannot tell this program from another one that
        // already listens on the port.
        if (auto problem = program_port_problem(); !problem.empty()) throw std::runtime_error(problem);
        auto exe = folder_.path() / std::filesystem::path(program).filename();
        std::filesystem::copy_file(program, exe);
        if (options.with_page)
            write_file(folder_.path() / "resources" / "kitbay.html", read_file(source_page()));
        if (options.before_start) options.before_start(folder_.path());
        auto env = options.env;
        // emplace does not replace a PATH that the options already carry.
        env.emplace("PATH", browser_.path_variable());
        process_ = std::make_unique<ChildProcess>(program_command(exe.string()), folder_.utf8(), env);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Wine now and then ends a program it is starting before the program
        // runs at all, with nothing printed: such a start is tried once more.
        bool tried_again = false;
        while (!port_accepts(PORT)) {
            if (process_->wait_exit(std::chrono::milliseconds(0)) && process_->output().empty() && !tried_again) {
                tried_again = true;
                process_ = std::make_unique<ChildProcess>(program_command(exe.string()), folder_.utf8(), env);
                continue;
            }
            // An exit with output, or a second exit, fails at once instead of after 60 seconds;
            // both starts share the one deadline.
            if (process_->wait_exit(std::chrono::milliseconds(0)) || std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the program did not start listening: " + process_->output());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    ~ProgramServer() override {
        // Ended here by hand: members are destroyed only after this body, so the wait would
        // otherwise run while the child still holds the port.
        process_.reset();
        // The next test binds the same fixed port.
        wait_until_program_port_free();
    }

    unsigned short port() const override { return PORT; }
    const std::filesystem::path& app_dir() const override { return folder_.path(); }
    bool shutdown_seen() override { return process_->wait_exit(std::chrono::seconds(5)).has_value(); }

private:
    TempDir folder_;
    FakeBrowser browser_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace

std::unique_ptr<TestServer> start_program_server(const std::string& program, const ServerOptions& options) {
    return std::make_unique<ProgramServer>(program, options);
}

std::string installer_reader_program() { return KITBAY_PROGRAM; }

}  // namespace kitbay::test
