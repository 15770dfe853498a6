#pragma once
// The request a handler sees and the answers it may give.
#include <atomic>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "server/system/background_work.h"
#include "server/system/open_file.h"

namespace kitbay {

namespace http = boost::beast::http;

using StringRequest = http::request<http::string_body>;
using StringResponse = http::response<http::string_body>;

// A file, or a range of it, as the answer: the header is sent as it stands
// (Content-Length included), then `length` bytes of the file from `offset`,
// by the kernel's file-to-socket copy where it can.
struct FileResponse {
    http::response_header<> header;
    OpenFile file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// An answer held in memory once for every connection that sends it (an icon
// that every card of a page asks for, or a hundred connections that read
// nothing): the header as it stands, Content-Length set from the body, then
// the body, released when the last connection sending it is done.
struct SharedResponse {
    http::response_header<> header;
    std::shared_ptr<const std::string> body;
};

// An answer too large to hold, made while it is sent (the whole archive of
// the log as a CSV file): the header as it stands, then the body in chunks.
// `next` appends the next piece to the string it is given (empty) and returns
// false with the last one (which may be empty). It runs on a worker thread,
// once the piece before has gone out, one call at a time and never after it
// returned false or the connection closed: a client that reads slowly holds
// one piece of memory and no thread. What it throws ends the connection, as
// the answer has begun; `stopping` is set when the server stops.
struct StreamedResponse {
    http::response_header<> header;
    std::function<bool(std::string& piece, const std::atomic<bool>& stopping)> next;
};

// One piece of a pieced answer: `bytes` from memory, then `length` bytes of
// `file` from `offset` (none when `file` is null or `length` is 0).
struct AnswerPiece {
    std::string bytes;
    // Owned by the piece's maker, which keeps it open until its next call.
    const OpenFile* file = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// An answer of exact length made of pieces from memory and ranges of files
// (a zip of installers, its headers between the files): the header as it
// stands with Content-Length `length`, then each piece `next` makes, the
// files' ranges sent as a file answer's bytes are. `next` fills the piece it
// is given (empty) and returns false with the last one; it runs on a worker
// thread, once the piece before has gone out, one call at a time and never
// after it returned false or the connection closed. Pieces that do not add
// up to `length`, or a throw, end the connection: the answer has begun.
struct PiecedResponse {
    http::response_header<> header;
    std::uint64_t length = 0;
    std::function<bool(AnswerPiece& piece, const std::atomic<bool>& stopping)> next;
};

struct DeferredResponse;
struct ServiceStep;

using Response = std::variant<StringResponse, FileResponse, SharedResponse, StreamedResponse, PiecedResponse,
                              DeferredResponse, ServiceStep>;

// An answer made off the service thread, for work of unknown duration that
// only reads the file system (a scan of a whole drive, a file on a share that
// may not answer): `work` runs on one of the server's worker threads while
// other requests are served, and what it returns is sent on the request's
// connection, which reads nothing more meanwhile. It must touch no
// application state (it gets copies of what it needs); what must, it hands
// back as a ServiceStep. What it throws becomes the route's failure answer.
// `stopping` is set when the server stops: long work should then give up
// early (its answer is dropped).
struct DeferredResponse {
    std::function<Response(const std::atomic<bool>& stopping)> work;
    // For work whose only product is its answer (a scan): `stopping` is then
    // also set when the client closes the connection meanwhile, which frees
    // the worker. Work that leaves something done (a ServiceStep) keeps it false.
    bool ends_with_client = false;
    // Where the work runs: empty for the server's workers; else it is handed
    // to this, which runs it later on a thread of its own (the desktop's).
    ThreadPost runs_on{};
};

class BodySink;
struct ParsedJsonBody;
struct RequestContext;

// Work of the service's own that a request's answer must follow (its log
// entry, written on a worker): the answer is sent once the work is done, so
// that a client that has read it finds the work on disk.
class AnswerHold {
public:
    virtual ~AnswerHold() = default;
    // Runs `then` on the service thread once the work is done: within this
    // call when it is done already.
    virtual void when_done(std::function<void()> then) = 0;
};

// The rest of an answer, run on the service thread with the request's
// context: where a deferred work's result meets the state its handler works
// on (a log entry, a document written). It runs even when the client has left
// meanwhile, so the work asked for is done; only its answer is then dropped.
// What it throws becomes the route's failure answer.
struct ServiceStep {
    std::function<Response(RequestContext& ctx)> run;
};

// What the server knows of a request: the parsed request, the peer address as
// the socket reports it and its body. The state a handler works on is bound
// to the handler when the route table is made, never reached through here.
struct RequestContext {
    const StringRequest& request;
    std::string peer;  // "" when the socket reported no address
    // The sink that took a streamed body, once the body is complete; null on
    // routes that take a JSON body or none.
    BodySink* body_sink = nullptr;
    // The JSON body's value: parsed on a worker thread before the handler
    // runs when the body is large, else by read_json_body on first use.
    mutable std::shared_ptr<ParsedJsonBody> parsed_body{};
    // What the answer waits for, set by whoever made such work for this
    // request; a service step or deferred work waits too, before it starts. A
    // file's answer does not wait (a download starts at once).
    mutable std::shared_ptr<AnswerHold> answer_after{};

    std::string path() const;
    // The decoded value of a query parameter, if present.
    std::optional<std::string> query(const std::string& name) const;
    // The value of a request cookie, if present.
    std::optional<std::string> cookie(const std::string& name) const;
};

}  // namespace kitbay
