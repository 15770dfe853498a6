#pragma once
// A Wine desktop of the tests' own for kitbay.exe's real Windows calls: a
// fresh prefix under a throwaway HOME, its own X display (Xvfb -displayfd),
// one kept-alive wineserver, and two optical drives (E: with a disc labelled
// KITBAY_CD, F: without a disc). Made once per test program; everything it
// started is ended by id, and the prefix's server told to stop, at exit.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace kitbay::test {

class WineDesktop {
public:
    // Made on first use; throws when Wine or Xvfb cannot be started.
    static WineDesktop& shared();
    ~WineDesktop();

    // The environment for every Windows program of this desktop.
    const std::map<std::string, std::string>& env() const { return env_; }

    // Where the helper programs (WeChat.exe, clipboard_reader.exe, ...) lie: beside kitbay.exe.
    static std::filesystem::path helpers();

    // A Linux path as Windows programs in the prefix see it (through Z:).
    static std::string windows_path(const std::filesystem::path& path);

    // Runs a Windows program (or a Wine tool) to its end; throws when it fails.
    void run(const std::vector<std::string>& args) const;

    // Starts a Windows program that runs on; ended (by id) when the result is dropped.
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& args) const;

    // The folder that TEMP names for programs in the prefix.
    std::filesystem::path temp_folder() const;

    const std::filesystem::path& root() const { return root_; }

private:
    WineDesktop();
    std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& command) const;

    std::filesystem::path root_;
    std::map<std::string, std::string> env_;
    std::unique_ptr<ChildProcess> display_;
    std::unique_ptr<ChildProcess> server_;
};

// Waits a bounded while until the file exists and holds `text`; its content then.
std::string wait_for_file_text(const std::filesystem::path& file, const std::string& text);

}  // namespace kitbay::test
