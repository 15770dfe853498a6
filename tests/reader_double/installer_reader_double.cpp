// A stand-in for the installer reader, for the tests of the server's side:
// it answers each path as the real reader does, with empty details, except
// that the name says how to fail. Every path asked is also written as a
// line to "<path>.asked", so a test can tell how often a file was tried.
//   ...crash...     ends the process as a crash in a library would
//   ...once...      crashes the first time it is asked, answers afterwards
//   ...hang...      never answers
//   ...garbage...   answers a length no answer could have
//   ...named...     answers a product name
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "catalogue/installer/reader_frames.h"
#include "server/system/helper_process.h"
#include "server/system/utf8_path.h"

namespace {

bool has(const std::string& path, const char* word) {
    const std::size_t slash = path.find_last_of("/\\");
    return path.find(word, slash == std::string::npos ? 0 : slash) != std::string::npos;
}

int times_asked(const std::string& path) {
    std::ifstream asked(kitbay::path_from_utf8(path + ".asked"));
    int lines = 0;
    for (std::string line; std::getline(asked, line);) ++lines;
    return lines;
}

[[noreturn]] void crash() {
    // What a null pointer in a library does, without the compiler knowing.
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    std::abort();
}

}  // namespace

int main() {
    kitbay::helper_side::prepare();
    for (;;) {
        char prefix[kitbay::frame_prefix_size];
        if (!kitbay::helper_side::read_input(prefix, sizeof prefix)) return 0;
        std::string path(kitbay::frame_length(prefix), '\0');
        if (!kitbay::helper_side::read_input(path.data(), path.size())) return 0;
        const int before = times_asked(path);
        std::ofstream(kitbay::path_from_utf8(path + ".asked"), std::ios::app) << "asked\n";
        if (has(path, "crash") || (has(path, "once") && before == 0)) crash();
        if (has(path, "hang")) std::this_thread::sleep_for(std::chrono::hours(1));
        if (has(path, "garbage")) {
            kitbay::helper_side::write_output("\xff\xff\xff\xff");
            continue;
        }
        const std::string answer = has(path, "named") ? R"({"product_name": "示例软件"})" : "{}";
        if (!kitbay::helper_side::write_output(kitbay::framed(answer))) return 0;
    }
}
