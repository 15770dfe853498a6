#pragma once
// Work of unknown duration that no request waits for (the digests of files
// the catalogue gained, a document's write): it runs on a worker thread and
// hands what must meet the application's state to `on_service_thread`, which
// runs it between handlers. `stopping` is set when the server stops: the work
// should then give up early; what it hands back afterwards is dropped.
#include <atomic>
#include <functional>

namespace kitbay {

// Hands a job to a thread that runs it later.
using ThreadPost = std::function<void(std::function<void()>)>;
using ServiceThreadPost = ThreadPost;
using BackgroundWork = std::function<void(const std::atomic<bool>& stopping, const ServiceThreadPost& on_service_thread)>;
// Starts background work; set by the service, empty where none runs (tests of one module).
using BackgroundRunner = std::function<void(BackgroundWork)>;

}  // namespace kitbay
