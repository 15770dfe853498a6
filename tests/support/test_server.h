#pragma once
// The server under test: in this process on an ephemeral port, or, when the
// environment names a program in KITBAY_TEST_TARGET, that program started in
// a fresh application folder of its own (kitbay.exe under Wine). HTTP tests
// are written once against this and run both ways.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kitbay {
struct App;
}

namespace kitbay::test {

struct ServerOptions {
    bool with_page = true;
    // A Chinese name, so that every HTTP test also proves Unicode paths.
    std::string folder_hint = "kitbay-应用";
    std::map<std::string, std::string> env;
    // Called with the fresh application folder before the server starts in
    // it: data files the server is to find at start (what another run left).
    std::function<void(const std::filesystem::path& app_dir)> before_start;
    // Sets doubles into the application's state before the service starts. A
    // server with it runs in this process, whatever KITBAY_TEST_TARGET says.
    std::function<void(App&)> prepare_app;
    // The program the server starts as its installer reader: a double's. A
    // server with it runs in this process; without it the reader is the
    // built program's own (installer_reader_program()).
    std::string installer_reader;
};

class TestServer {
public:
    virtual ~TestServer() = default;
    virtual unsigned short port() const = 0;
    virtual const std::filesystem::path& app_dir() const = 0;
    // Whether the server has been asked to shut down (in-process) or has ended (a program).
    virtual bool shutdown_seen() = 0;
    std::filesystem::path data_dir() const { return app_dir() / "data"; }
};

std::unique_ptr<TestServer> start_test_server(const ServerOptions& options = {});

// The program under test for process-level tests: KITBAY_TEST_TARGET, else the
// kitbay program built beside the tests. Empty when none can run here.
std::string program_under_test();

// Whether the HTTP tests run against a separate program (not in this process).
bool testing_program();

// Whether that program is kitbay.exe (under Wine).
bool testing_windows_program();

std::filesystem::path source_page();

// The built program, as this test program starts it: the server in this
// process starts it as its installer reader, as the program does itself.
std::string installer_reader_program();

}  // namespace kitbay::test
