#pragma once
// The standard readers a zip made by the server must satisfy: Info-ZIP's
// `unzip -t` and Python's zipfile, run on a file. On Linux only: the Windows
// build's tests read zips with read_zip, and the Linux tests, which also
// drive kitbay.exe, run these on what it sends.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kitbay::test {

struct ZipToolsVerdict {
    bool unzip_ok = false;
    bool python_ok = false;
    // What either said, for the failure message.
    std::string output;
    // The member names as Python reads them (UTF-8 flag honoured), in order.
    std::vector<std::string> names;
};

// Whether the tools run here.
bool zip_tools_here();

// Nothing where the tools cannot run (under Wine). `test_data`: whether
// every member's data is read and checked; otherwise the directory is
// listed and only the last member read (for archives of gigabytes).
std::optional<ZipToolsVerdict> check_with_zip_tools(const std::filesystem::path& zip, bool test_data = true);

}  // namespace kitbay::test
