#pragma once
// A stand-in for xdg-open, put first on the PATH of every program a test
// starts, so that the program's start opens no browser on the developer's
// desktop (Wine's browser launcher calls xdg-open too). It records the
// arguments of each call and exits 0; asked to, it first complains on its
// standard output and error, as xdg-open does where no browser is set up.
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kitbay::test {

class FakeBrowser {
public:
    enum class Output { silent, complaints };
    // What a complaining stand-in writes, on each of its two outputs.
    static constexpr const char* complaint = "xdg-open: no method available for opening";

    explicit FakeBrowser(Output output = Output::silent);

    // The PATH for a program under test: the stand-in's folder, then this process's PATH.
    std::string path_variable() const;

    // One entry per call so far, its arguments one a line.
    std::vector<std::string> calls() const;

private:
    TempDir folder_;
};

}  // namespace kitbay::test
