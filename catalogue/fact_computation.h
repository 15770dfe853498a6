#pragma once
// The facts of installers that arrived otherwise than by upload (a folder
// scan, a hand edit, an import) or changed since: computed on a worker
// thread, a file at a time, recorded on the service thread in batches a
// second apart. Reading a 2 GB installer on a share takes minutes; nobody waits
// for it.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "server/system/open_file.h"
#include "server/system/sha256.h"

namespace kitbay {

struct Catalogue;

// Whether facts are being computed, and whether to look again afterwards.
class FactComputation {
public:
    // True when a computation may start now; false when one runs already,
    // which is then asked to look again once it has finished.
    bool begin() {
        if (running_) again_ = true;
        return !std::exchange(running_, true);
    }
    // The computation finished; true when it was asked to look again.
    bool end() {
        running_ = false;
        return std::exchange(again_, false);
    }

private:
    bool running_ = false;
    bool again_ = false;
};

// Looks for catalogued files whose facts are missing or older than the file
// and computes them in the background; while a computation runs, a second
// call makes it look again once it has finished. Does nothing where the
// catalogue has no background runner.
void compute_missing_facts(Catalogue& catalogue);

// What one read of a whole file gives: its SHA-256 in lower-case hex and its CRC-32.
struct FileDigests {
    std::string sha256;
    std::uint32_t crc32 = 0;
};

// The digests of a whole file, read in pieces; nothing when it cannot be
// read or `stopping` was set meanwhile.
std::optional<FileDigests> file_digests(const std::string& utf8_path, const std::atomic<bool>& stopping);
// The same for a file already open, read from its start.
std::optional<FileDigests> file_digests(const OpenFile& file, const std::atomic<bool>& stopping);

}  // namespace kitbay
