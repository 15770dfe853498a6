#pragma once
// What a route does with a request body, decided on the header alone: no body,
// a JSON body held in memory up to a limit, or a streamed body handed piece by
// piece to a sink the route provides.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "server/http/http_types.h"

namespace kitbay {

// Takes a streamed body as it arrives, on the service thread between handlers.
// Destroyed without finish() when the body was cut off, refused or failed: it
// must then leave nothing behind.
class BodySink {
public:
    virtual ~BodySink() = default;
    // Throws when the piece cannot be stored; the route's failure answer follows.
    virtual void write(std::string_view piece) = 0;
    // The whole body has arrived. Throws as write does.
    virtual void finish() = 0;
    // Whether the connection must wait before the next write or, when
    // `finishing`, before finish(): a sink whose work runs on another thread
    // holds the reads back until that work caught up. While it answers true,
    // the sink later calls `resume` once, on the service thread.
    virtual bool busy(bool /*finishing*/, std::function<void()> /*resume*/) { return false; }
};

// Thrown by a sink for a body that is malformed (not a storage failure): the
// request is answered 400.
class MalformedBody : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using SinkFactory = std::function<std::unique_ptr<BodySink>(RequestContext&)>;

struct BodyPolicy {
    enum class Kind { none, json, stream };
    Kind kind = Kind::json;
    // Bytes of body accepted (JSON, and the little a body-less route drains).
    std::uint64_t limit = 0;
    SinkFactory sink;
};

inline constexpr std::uint64_t default_json_limit = 1024 * 1024;
// Clients send `{}` to body-less routes; anything bigger is not for them.
inline constexpr std::uint64_t no_body_limit = 64 * 1024;

inline BodyPolicy no_body() { return {BodyPolicy::Kind::none, no_body_limit, {}}; }
inline BodyPolicy json_body(std::uint64_t limit = default_json_limit) { return {BodyPolicy::Kind::json, limit, {}}; }
inline BodyPolicy streamed_body(SinkFactory sink) { return {BodyPolicy::Kind::stream, 0, std::move(sink)}; }

}  // namespace kitbay
