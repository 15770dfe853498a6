/*
 * Passes document texts to a worker one at a time and keeps at most one more waiting. write either
 * starts a job or fills the waiting slot; when a job ends, a step on the service thread starts the
 * waiting text. With A being written, B and then C given, the file gets A and then C.
 */
#include "server/files/background_document_writer.h"

#include <exception>
#include <utility>

#include "server/files/json_document.h"

namespace kitbay {

// Read and changed on the service thread, so it needs no lock; the worker just carries the pointer
// along.
struct BackgroundDocumentWriter::Pending {
    bool writing = false;
    bool alive = true;
    std::optional<std::pair<AppPaths, std::string>> next;
};

namespace {

void write_text(const AppPaths& paths, const std::string& name, const std::string& text) {
    // A failure ends here so that the step clearing `writing` is still posted; otherwise later
    // texts would wait forever.
    try {
        // The document is the server's own: no other writer's file to set aside.
        write_document_text(paths, name, text, {}, ExistingDocument::trusted);
    } catch (const std::exception&) {
    }
}

}  // namespace

BackgroundDocumentWriter::BackgroundDocumentWriter(std::string name)
    : name_(std::move(name)), pending_(std::make_shared<Pending>()) {}

BackgroundDocumentWriter::~BackgroundDocumentWriter() { pending_->alive = false; }

void BackgroundDocumentWriter::run_on(BackgroundRunner runner) { runner_ = std::move(runner); }

void BackgroundDocumentWriter::write(const AppPaths& paths, std::string text) {
    if (!runner_) {
        write_text(paths, name_, text);
        return;
    }
    if (pending_->writing) {
        pending_->next.emplace(paths, std::move(text));
        return;
    }
    start(paths, std::move(text));
}

void BackgroundDocumentWriter::start(AppPaths paths, std::string text) {
    pending_->writing = true;
    runner_([this, pending = pending_, paths = std::move(paths), name = name_, text = std::move(text)](
                const std::atomic<bool>&, const ServiceThreadPost& on_service_thread) mutable {
        // Written even while the server stops: the text is complete, and the write short.
        write_text(paths, name, text);
        // Frees the text before the step back is queued.
        text = std::string();
        on_service_thread([this, pending] {
            pending->writing = false;
            // Tested before start, which uses `this`: the writer may be gone by now, while
            // `pending` is kept by the capture.
            if (!pending->alive || !pending->next) return;
            auto [next_paths, next_text] = std::move(*pending->next);
            // Emptied first, or the same text would be started again when its own write ends.
            pending->next.reset();
            start(std::move(next_paths), std::move(next_text));
        });
    });
}

}  // namespace kitbay
