/*
 * Builds a private Wine environment and runs Windows programs in it. The constructor starts the X
 * display, creates the prefix, adds the drives and restarts wineserver so that they count; the
 * order is fixed, as each step needs the one before. run() and start() both go through spawn(),
 * which gives every command the same environment and log, and the destructor stops the processes
 * before deleting their files.
 */
#include "support/wine_desktop.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"
#include "support/test_server.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

// Picks the display number out of whatever else Xvfb prints: "warning\n99\n" gives "99", and
// output without such a line gives an empty string.
std::string digits_line(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return line;
    return {};
}

}  // namespace

WineDesktop& WineDesktop::shared() {
    // A static owner, so the destructor runs at normal exit. If the constructor throws, the static
    // stays unset and the next call tries again.
    static std::unique_ptr<WineDesktop> desktop(new WineDesktop());
    return *desktop;
}

fs::path WineDesktop::helpers() { return fs::path(program_under_test()).parent_path() / "desktop_helpers"; }

std::string WineDesktop::windows_path(const fs::path& path) {
    // For example, /tmp/a becomes Z:\tmp\a.
    std::string text = "Z:" + fs::absolute(path).u8string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

WineDesktop::WineDesktop() {
    root_ = fs::temp_directory_path() / ("kitbay-wine-desktop-" + std::to_string(::getpid()));
    // An earlier process with the same id may have left its folder behind.
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");

    display_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
        root_.string());
    // Gives up after 300 rounds, each waiting up to 100 ms, so about 30 seconds at most.
    for (int i = 0; i < 300 && digits_line(display_->output()).empty(); ++i)
        display_->wait_for_output("\n", std::chrono::milliseconds(100));
    const std::string display = digits_line(display_->output());
    if (display.empty()) throw std::runtime_error("Xvfb gave no display: " + display_->output());

    // The empty override turns off mscoree and mshtml, so creating the prefix does not stop to
    // offer Mono or Gecko.
    env_ = {{"WINEPREFIX", (root_ / "prefix").string()},
            {"HOME", (root_ / "home").string()},
            {"DISPLAY", ":" + display},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml="},
            {"LANG", "C.UTF-8"},
            {"LC_ALL", "C.UTF-8"}};
    // Creates the prefix, and with it the dosdevices folder that the drive links below go into.
    run({"wineboot", "-i"});

    // Two CD-ROM drives: E: on a folder with a labelled disc, F: on a missing folder (no disc).
    fs::create_directories(root_ / "disc");
    write_file(root_ / "disc" / ".windows-label", "KITBAY_CD\n");
    write_file(root_ / "disc" / "readme.txt", "on the disc");
    fs::create_directory_symlink(root_ / "disc", root_ / "prefix" / "dosdevices" / "e:");
    // The link dangles on purpose: no-disc is never created.
    fs::create_directory_symlink(root_ / "no-disc", root_ / "prefix" / "dosdevices" / "f:");
    for (const char* drive : {"e:", "f:"})
        run({"wine", "reg", "add", R"(HKLM\Software\Wine\Drives)", "/v", drive, "/t", "REG_SZ", "/d", "cdrom", "/f"});
    // The drive types are read when the server starts.
    run({"wineserver", "-k"});
    // Waits until the old server is gone, so the next one does not meet it while it is still
    // closing.
    run({"wineserver", "-w"});
    // -p keeps the server alive between programs; -f keeps it in the foreground, so this child is
    // the server itself and not a launcher that exits.
    server_ = spawn({"wineserver", "-p", "-f"});
    // Wine's own background programs start with the first program: here, away from any test.
    run({"wine", "cmd.exe", "/c", "exit"});
}

WineDesktop::~WineDesktop() {
    // An exception must not leave a destructor; the children are dropped below even if this
    // command fails.
    try {
        run({"wineserver", "-k"});
    } catch (...) {
    }
    server_.reset();
    display_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::unique_ptr<ChildProcess> WineDesktop::spawn(const std::vector<std::string>& command) const {
    // Windows programs hand their standard output on to what they start: a
    // file, never a pipe that someone waits to see closed.
    std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" >>\"$0\" 2>&1", (root_ / "wine.log").string()};
    // sh takes the log path as $0 and the command as "$@". The exec replaces the shell, so the
    // child's id is that of the command.
    argv.insert(argv.end(), command.begin(), command.end());
    return std::make_unique<ChildProcess>(argv, root_.string(), env_);
}

void WineDesktop::run(const std::vector<std::string>& args) const {
    auto process = spawn(args);
    const auto status = process->wait_exit(std::chrono::minutes(10));
    // No status within ten minutes counts as a failure, like a non-zero one.
    if (!status || *status != 0) throw std::runtime_error("failed: " + args.front() + " " + (args.size() > 1 ? args[1] : ""));
}

std::unique_ptr<ChildProcess> WineDesktop::start(const std::vector<std::string>& args) const {
    // Adds "wine" itself, whereas callers of run() name the tool first.
    std::vector<std::string> command = {"wine"};
    command.insert(command.end(), args.begin(), args.end());
    return spawn(command);
}

fs::path WineDesktop::temp_folder() const {
    // The user's folder is named after the account, so it is searched for.
    for (const auto& user : fs::directory_iterator(root_ / "prefix" / "drive_c" / "users"))
        if (user.path().filename() != "Public" && fs::exists(user.path() / "Temp")) return user.path() / "Temp";
    throw std::runtime_error("no Temp folder in the prefix");
}

std::string wait_for_file_text(const fs::path& file, const std::string& text) {
    std::string content;
    for (int i = 0; i < 600; ++i) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream buffer;
        buffer << in.rdbuf();
        content = buffer.str();
        if (in && content.find(text) != std::string::npos) return content;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // After 600 tries, about a minute, the last content is returned even without `text`; the
    // caller must check it.
    return content;
}

}  // namespace kitbay::test
