#pragma once
// What the other modules may ask of the accounts about a request: who makes
// it, and an entry in the operation log. They are handed this, never the
// accounts' own state.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "server/http/http_types.h"
#include "server/text/shortened_text.h"

namespace kitbay {

// The characters of a name (a user's, a file's) that a log entry keeps: a
// client may type a name of any length, and the log is kept whole in memory.
inline constexpr std::size_t logged_name_characters = 64;

// A name as a detail quotes it: whole, or its first characters then "…".
inline std::string logged_name(std::string_view name) {
    return shortened_to_characters(name, logged_name_characters);
}

// The user behind a request with a valid session.
struct Caller {
    std::string username;
    // The session's token: tells one login's requests from another's.
    std::string session;
    bool admin = false;
};

class OperationRecorder {
public:
    virtual ~OperationRecorder() = default;

    // The caller named by the request's session cookie; nothing without a valid session.
    virtual std::optional<Caller> caller(const RequestContext& ctx) const = 0;

    // Appends an entry for the request to the operation log. The user is
    // `username` when not empty, else the caller's, else "guest"; `path`, the
    // file a download concerns, is kept in the archive. Names inside `detail`
    // come through logged_name; the user is cut the same way. Never fails:
    // logging must not disturb the operation being logged.
    virtual void record(const RequestContext& ctx, const std::string& action, const std::string& detail,
                        const std::string& username = "", const std::string& path = "") = 0;

    // The request's answer, and its deferred work, wait until every entry
    // made so far is written: for what reads the log's archive.
    virtual void after_entries_written(const RequestContext& ctx) = 0;
};

}  // namespace kitbay
