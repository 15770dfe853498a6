#pragma once
// What is at a catalogued path. Such a path may lie on a network share that
// does not answer, and then any question about it waits for the network's
// timeout: it is asked only on a worker thread, through a probe that the
// catalogue's state holds (tests set one that blocks).
#include <cstdint>
#include <functional>
#include <string>

namespace kitbay {

struct PathFacts {
    bool exists = false;
    bool regular_file = false;
    // What get_file_size reports (a folder's size as the system gives it); 0 when nothing is there.
    std::uint64_t size = 0;
    bool folder = false;
};

using PathProbe = std::function<PathFacts(const std::string& utf8_path)>;

// The file system's answer, links followed; text that is no path on this
// system names nothing.
PathFacts probe_path(const std::string& utf8_path);

}  // namespace kitbay
