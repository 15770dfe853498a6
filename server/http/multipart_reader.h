#pragma once
// A push-style reader of multipart/form-data bodies: the body is fed in pieces
// as they come off the socket and part data is handed on as it arrives, so an
// upload of any size passes through without ever being held whole.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "server/http/multipart_header.h"

namespace kitbay {

struct MultipartLimits {
    std::size_t max_part_header = 16 * 1024;  // bytes of one part's header block; also bounds the preamble
    std::size_t max_parts = 64;
};

class MultipartReader {
public:
    struct Events {
        std::function<void(const PartInfo&)> part_begin;
        std::function<void(std::string_view)> part_data;  // any number of calls per part, pieces of any size
        std::function<void()> part_end;                   // the delimiter after the part was seen whole
    };

    // Throws MultipartError when the boundary is not 1 to 70 characters of RFC 2046.
    MultipartReader(std::string boundary, Events events, MultipartLimits limits = {});

    // Pieces of any size, empty ones included. Throws MultipartError on a
    // malformed body; from then on every call throws it again. Data after the
    // closing delimiter is ignored. An exception from an event passes through.
    void feed(std::string_view piece);

    // The body ended; throws MultipartError unless the closing delimiter was seen.
    void finish();

    // The closing delimiter was seen.
    bool done() const { return state_ == State::done; }

    // Bytes held back right now: never more than the delimiter length or the
    // header limit, whatever the size of a part.
    std::size_t buffered_bytes() const;

private:
    enum class State {
        preamble,          // before the first delimiter
        delimiter_line,    // after "--boundary": "--", padding or CR LF
        close_dash,        // after "--boundary-"
        padding,           // blanks after "--boundary"
        line_feed,         // the CR of the delimiter line was seen
        headers,           // a part's header block
        data,              // a part's data
        done,
        failed,
    };

    std::string_view take_preamble(std::string_view piece);
    std::string_view take_delimiter_line(std::string_view piece);
    std::string_view take_headers(std::string_view piece);
    std::string_view take_data(std::string_view piece);
    // Finds the delimiter in piece, continuing a match of matched_ bytes. Hands
    // what cannot belong to it to `emit` and returns what follows it, or an
    // empty view with matched_ set to the delimiter prefix the piece ends in.
    template <typename Emit>
    std::string_view scan_for_delimiter(std::string_view piece, Emit emit, bool& found);
    void start_part();
    void end_delimiter_line(bool closing);
    [[noreturn]] void fail(const std::string& message);

    std::string delimiter_;  // CR LF "--" boundary
    Events events_;
    MultipartLimits limits_;
    State state_ = State::preamble;
    std::size_t matched_ = 2;  // the first delimiter may come without its CR LF
    std::size_t preamble_size_ = 0;
    bool in_part_ = false;
    std::size_t parts_ = 0;
    std::string header_block_;
    std::string failure_;
};

// The boundary of a `multipart/form-data; boundary=...` Content-Type (media
// type compared without case, boundary quoted or not, 1 to 70 characters of
// RFC 2046); nullopt when not multipart/form-data or without a valid boundary.
std::optional<std::string> multipart_boundary(std::string_view content_type);

}  // namespace kitbay
