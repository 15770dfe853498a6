#pragma once
// The paths the catalogue offers, held beside its document so that a download
// or an icon asked for does not parse the whole catalogue again: with
// thousands of entries that is tens of milliseconds per request, and a page
// of cards asks for dozens of icons at once. The file stays the truth (the
// page saves it whole, an administrator may edit it by hand): the copy serves
// only while the file keeps the stamp it had when the copy was read.
//
// Asked on the workers, which look at the file's stamp and read it again
// when it changed; the service thread only tells it of its own writes.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/files/app_paths.h"
#include "server/files/json_document.h"

namespace kitbay {

class OfferedPaths {
public:
    // On a worker: whether an entry of the catalogue in the data directory
    // has exactly this `filePath`. Only what it offers leaves the server:
    // anything else, the accounts file included, is as good as missing. A
    // catalogue that is missing or cannot be read offers nothing.
    bool offers(const AppPaths& paths, const std::string& path);

    // The server wrote the document: read it afresh at the next question,
    // whatever its stamp (a file system with coarse times may not show the
    // change). Takes no lock: the service thread calls it.
    void forget();

private:
    struct Copy {
        FileStamp stamp;
        unsigned long generation = 0;
        // Sorted, repeats included: sorted text costs less memory than a hash set.
        std::vector<std::string> paths;
    };

    std::atomic<unsigned long> generation_{0};
    // Read and replaced by the workers, each through its own reference.
    std::shared_ptr<const Copy> copy_;
    // One worker reads a changed catalogue; the others asking meanwhile wait for its copy.
    std::mutex reading_;
};

}  // namespace kitbay
