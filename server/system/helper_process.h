#pragma once
// A helper process of this program: a program started with its standard
// input and output as pipes to us, its memory limited by the system, ended
// with us. Code we did not write that parses untrusted files runs in one, so
// that its crash or hang costs one file, not the server. The implementations
// live in helper_process_posix.cpp and helper_process_win32.cpp.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kitbay {

class HelperProcess {
public:
    // Starts `program` (a UTF-8 path) with `arguments`. Its address space (its
    // committed memory on Windows) is limited to `memory_limit` bytes; it ends
    // when this process ends, however that happens; it inherits no other
    // descriptor or handle of ours. Throws std::system_error when it cannot start.
    static std::unique_ptr<HelperProcess> start(const std::string& program, const std::vector<std::string>& arguments,
                                                std::uint64_t memory_limit);

    // Ends the helper at once and waits for it to end.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Writes every byte to its standard input; false once it has gone.
    bool write_all(std::string_view bytes);
    // Reads exactly `size` bytes of its standard output; false when it ended
    // (or was ended) first.
    bool read_exact(char* data, std::size_t size);
    // Ends it at once. Safe from another thread while a read or write waits
    // there: that call then returns false.
    void terminate();

    struct Native;

private:
    explicit HelperProcess(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

// The helper's side: its standard input and output as raw bytes (never
// translated), and what it sets up before its first request.
namespace helper_side {

// Settings of a helper process, made once at its start: it ends with the
// process that started it, and a crash in it ends it quietly (no error
// report box waiting for a person on Windows).
void prepare();

// Reads exactly `size` bytes of standard input; false at its end.
bool read_input(char* data, std::size_t size);

// Writes every byte to standard output; false when nobody reads it any more.
bool write_output(std::string_view bytes);

}  // namespace helper_side

}  // namespace kitbay
