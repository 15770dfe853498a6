#pragma once
// A program started by a test, with its standard input and output as pipes.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kitbay::test {

class ChildProcess {
public:
    // Starts argv[0] (searched on PATH) in `work_dir`, with `env` added to the
    // environment; standard output and error both go to one pipe.
    ChildProcess(const std::vector<std::string>& argv, const std::string& work_dir,
                 const std::map<std::string, std::string>& env = {});
    ~ChildProcess();  // kills the program if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads output until it contains `text` or the time is up; true when found.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds limit);
    const std::string& output() const { return output_; }

    void write_input(const std::string& text);
    void send_signal(int signal);

    // The exit status once the program has ended within the limit; reads the
    // remaining output too.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);

private:
    // Reads what arrives within `wait`; false when nothing did.
    bool read_available(std::chrono::milliseconds wait);

    int pid_ = -1;
    int input_fd_ = -1;
    int output_fd_ = -1;
    std::string output_;
    std::optional<int> status_;
};

// The command that runs a program under test: Windows programs run under Wine.
std::vector<std::string> program_command(const std::string& program);

}  // namespace kitbay::test
