/*
 * Runs unzip and python3 on an archive through the shell and gathers their verdicts.
 * check_with_zip_tools builds both command lines, run() returns the exit result with the merged
 * output, and the Python script's output doubles as the list of member names.
 */
#include "support/zip_tools.h"

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

namespace kitbay::test {
namespace {

// The command's output and whether it exited 0.
std::pair<bool, std::string> run(const std::string& command) {
    std::string output;
    // Standard error is merged into the pipe, so a tool's complaint reaches the failure message.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {false, "cannot run: " + command};
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = pclose(pipe);
    // A tool killed by a signal has no exit code and counts as failed.
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, output};
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Passed to the shell between single quotes, so the script must not contain one. Names are printed
// after the checks, one per line as UTF-8 bytes whatever the locale. With "0", an archive without
// members fails at the index -1.
const char* const python_check = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    if sys.argv[2] == "1":
        bad = z.testzip()
        if bad is not None:
            sys.exit("bad member: " + bad)
    else:
        z.read(z.infolist()[-1])  # its local header and CRC, found through the directory
    for info in z.infolist():
        sys.stdout.buffer.write(info.filename.encode("utf-8") + b"\n")
)";

}  // namespace

bool zip_tools_here() { return true; }

std::optional<ZipToolsVerdict> check_with_zip_tools(const std::filesystem::path& zip, bool test_data) {
    ZipToolsVerdict verdict;
    if (test_data) {
        auto [ok, output] = run("unzip -t " + quoted(zip));
        // Success needs both a zero exit code and unzip's closing sentence.
        verdict.unzip_ok = ok && output.find("No errors detected") != std::string::npos;
        verdict.output += output;
    } else {
        auto [ok, output] = run("unzip -l " + quoted(zip));
        verdict.unzip_ok = ok;
        verdict.output += output;
    }
    auto [ok, output] = run("python3 -c '" + std::string(python_check) + "' " + quoted(zip) + (test_data ? " 1" : " 0"));
    verdict.python_ok = ok;
    if (!ok) verdict.output += output;
    std::istringstream lines(output);
    // A failed script leaves its error text in these lines, so `names` is the member list only
    // when python_ok is true.
    for (std::string line; std::getline(lines, line);) verdict.names.push_back(line);
    return verdict;
}

}  // namespace kitbay::test
