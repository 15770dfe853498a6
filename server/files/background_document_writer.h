#pragma once
// Writes a document of the data directory on a worker, so that a document of
// megabytes and the disk's flush never hold the service thread. One write at
// a time, newest text last: a text given while a write is under way waits
// for it, and a newer text given meanwhile takes the waiting one's place, so
// that the file ends as the newest text whatever the workers' order. Used on
// the service thread only.
#include <memory>
#include <optional>
#include <string>

#include "server/files/app_paths.h"
#include "server/system/background_work.h"

namespace kitbay {

class BackgroundDocumentWriter {
public:
    explicit BackgroundDocumentWriter(std::string name);
    ~BackgroundDocumentWriter();
    BackgroundDocumentWriter(const BackgroundDocumentWriter&) = delete;
    BackgroundDocumentWriter& operator=(const BackgroundDocumentWriter&) = delete;

    // Writes start on these workers from now on; until then (a test of one
    // module, a server not yet serving) each text is written at once.
    void run_on(BackgroundRunner runner);

    // Replaces the document with `text`, atomically. A write that fails
    // leaves the file as it was; the next text tries again.
    void write(const AppPaths& paths, std::string text);

private:
    struct Pending;
    void start(AppPaths paths, std::string text);

    std::string name_;
    BackgroundRunner runner_;
    // Shared with the worker's step back to the service thread, which may
    // come after this writer is gone (the server stopping).
    std::shared_ptr<Pending> pending_;
};

}  // namespace kitbay
