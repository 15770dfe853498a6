#pragma once
// Validators of a file answer (ETag, Last-Modified) and the preconditions a
// browser sends with them: what to answer a GET or HEAD of a file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kitbay {

// A strong ETag from the file's size and modification time, both in hex:
// "\"<size>-<mtime_ns>\"", quotes included.
std::string make_etag(std::uint64_t size, std::int64_t mtime_ns);

// The headers of a request for a file that decide its answer; absent ones are empty.
struct FileRequestHeaders {
    bool get_or_head = true;
    std::optional<std::string> if_none_match;
    std::optional<std::string> if_modified_since;
    std::optional<std::string> if_range;
    std::optional<std::string> range;
};

struct FileDecision {
    enum class Kind {
        not_modified,         // 304
        whole,                // 200 with the whole file
        partial,              // 206 with bytes [offset, offset + length)
        unsatisfiable,        // 416 with "Content-Range: bytes */<size>"
        precondition_failed,  // 412: If-None-Match matched on a method other than GET or HEAD
    };
    Kind kind = Kind::whole;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Whether an If-None-Match value is "*", which any current representation
// matches: for an answer that may have none, the caller must know first.
bool matches_any_representation(std::string_view if_none_match);

// Evaluates the preconditions in the order HTTP asks: If-None-Match (weak
// comparison, "*" matches any file), If-Modified-Since only when there is no
// If-None-Match, then Range on GET and HEAD when If-Range is absent or
// matches (an entity tag by strong comparison, a date by equality with
// mtime_seconds, the Last-Modified the answer carries).
FileDecision decide_file_answer(const FileRequestHeaders& headers, std::uint64_t size, const std::string& etag,
                                std::int64_t mtime_seconds);

}  // namespace kitbay
