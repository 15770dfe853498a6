/*
 * Writes a shell script named xdg-open into a temporary folder and later reads what it recorded.
 * Files are the only link between the started program and the test: path_variable makes the script
 * the first match, each completed run leaves one file, and calls reads those files.
 */
#include "support/fake_browser.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

fs::path bin_of(const TempDir& folder) { return folder.path() / "bin"; }
fs::path calls_of(const TempDir& folder) { return folder.path() / "calls"; }

}  // namespace

FakeBrowser::FakeBrowser(Output output) : folder_("kitbay-fake-browser") {
    fs::create_directories(bin_of(folder_));
    fs::create_directories(calls_of(folder_));
    // Each call writes a file of its own and renames it into place, so a reader
    // never sees half a call.
    const auto script = bin_of(folder_) / "xdg-open";
    // The text goes between single quotes in the script, so it must not contain one itself.
    const std::string complaints = output == Output::complaints ? std::string("echo '") + complaint +
                                                                      "'\necho '" + complaint + "' >&2\n"
                                                                : std::string();
    // $$ is the shell's process id, so runs at the same time use different files: process 412
    // writes 412.part and renames it to 412. printf repeats its format for each argument.
    write_file(script, "#!/bin/sh\n" + complaints +
                       "call='" + calls_of(folder_).string() + "'/$$\n"
                       "printf '%s\\n' \"$@\" > \"$call.part\" && mv \"$call.part\" \"$call\"\n"
                       "exit 0\n");
    // The script needs the execute right to be started through PATH.
    fs::permissions(script, fs::perms::owner_all);
}

std::string FakeBrowser::path_variable() const {
    const char* path = std::getenv("PATH");
    // No colon is added for an unset or empty PATH, since an empty entry would mean the current
    // directory.
    return bin_of(folder_).string() + (path && *path ? ":" + std::string(path) : std::string());
}

std::vector<std::string> FakeBrowser::calls() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(calls_of(folder_)))
        if (entry.path().extension() != ".part") files.push_back(entry.path());
    // Directory order is unspecified, so sorting makes it stable. It compares the ids as text, not
    // by time: 1000 comes before 999.
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (const auto& file : files) out.push_back(read_file(file));
    return out;
}

}  // namespace kitbay::test
