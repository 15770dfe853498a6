/*
 * Drives a state machine over a multipart body that arrives in arbitrary pieces. feed() hands the
 * unread rest of a piece to the taker for the current state; the taker consumes a prefix, may
 * change state_, and returns what is left. The preamble and part data share scan_for_delimiter,
 * which carries a half-seen delimiter into the next piece through matched_. Part headers are
 * collected in header_block_ until their empty line, then parsed and announced through the events.
 * Malformed input ends in fail(), which makes later feed() and finish() calls throw the same
 * message.
 */
#include "server/http/multipart_reader.h"

#include <algorithm>
#include <utility>

#include "server/http/multipart_header.h"
#include "server/text/ascii_text.h"

namespace kitbay {
namespace {

constexpr std::string_view crlf = "\r\n";
constexpr std::string_view header_end = "\r\n\r\n";

}  // namespace

// The check comes before delimiter_ is built because the scanner relies on the boundary holding no
// CR.
MultipartReader::MultipartReader(std::string boundary, Events events, MultipartLimits limits)
    : events_(std::move(events)), limits_(limits) {
    if (!is_valid_boundary(boundary)) throw MultipartError("invalid multipart boundary");
    delimiter_ = std::string(crlf) + "--" + boundary;
}

void MultipartReader::feed(std::string_view piece) {
    if (state_ == State::failed) throw MultipartError(failure_);
    while (!piece.empty()) {
        switch (state_) {
            case State::preamble: piece = take_preamble(piece); break;
            case State::delimiter_line:
            case State::close_dash:
            case State::padding:
            case State::line_feed: piece = take_delimiter_line(piece); break;
            case State::headers: piece = take_headers(piece); break;
            case State::data: piece = take_data(piece); break;
            case State::done:
            case State::failed: return;  // the epilogue is ignored
        }
    }
}

void MultipartReader::finish() {
    if (state_ == State::failed) throw MultipartError(failure_);
    if (state_ == State::done) return;
    fail(state_ == State::preamble ? "the body does not start with a multipart delimiter"
                                   : "the body ends before the closing multipart delimiter");
}

// matched_ counts only in the two scanning states; header_block_ includes the CR LF that
// end_delimiter_line puts in front.
std::size_t MultipartReader::buffered_bytes() const {
    return header_block_.size() + (state_ == State::preamble || state_ == State::data ? matched_ : 0);
}

template <typename Emit>
std::string_view MultipartReader::scan_for_delimiter(std::string_view piece, Emit emit, bool& found) {
    found = false;
    if (matched_ > 0) {
        std::size_t n = std::min(delimiter_.size() - matched_, piece.size());
        // Continues a match begun in an earlier piece. With boundary X the delimiter is 5 bytes: a
        // piece ending in CR LF "-" leaves matched_ at 3, and a next piece starting with "-X"
        // completes it with n = 2.
        if (piece.compare(0, n, delimiter_, matched_, n) == 0) {
            matched_ += n;
            if (matched_ < delimiter_.size()) return {};
            matched_ = 0;
            found = true;
            return piece.substr(n);
        }
        // The bytes held back start with the delimiter's only CR (a boundary
        // holds none), so no later byte of them can start a delimiter.
        emit(std::string_view(delimiter_).substr(0, matched_));
        // The held bytes equalled the delimiter's prefix, so they could be emitted from delimiter_
        // itself. The new piece is then scanned from its start, as it may open with a CR of its
        // own.
        matched_ = 0;
    }
    for (std::size_t from = 0;;) {
        std::size_t cr = piece.find('\r', from);
        if (cr == std::string_view::npos) {
            emit(piece);
            return {};
        }
        // n falls short of the delimiter when the piece ends first; a match of that length is held
        // back in matched_ and not emitted.
        std::size_t n = std::min(delimiter_.size(), piece.size() - cr);
        // A file's data has a CR every 256 bytes or so, rarely one before
        // an LF: the byte after it settles most of them at once.
        const bool may_match = n < 2 || piece[cr + 1] == delimiter_[1];
        if (may_match && piece.compare(cr, n, delimiter_, 0, n) == 0) {
            emit(piece.substr(0, cr));
            if (n < delimiter_.size()) {
                matched_ = n;
                return {};
            }
            found = true;
            return piece.substr(cr + n);
        }
        // Only the search position moves on. Nothing has been emitted yet, so a later emit still
        // covers the piece from offset 0.
        from = cr + 1;
    }
}

std::string_view MultipartReader::take_preamble(std::string_view piece) {
    bool found = false;
    std::string_view rest =
        scan_for_delimiter(piece, [this](std::string_view skipped) { preamble_size_ += skipped.size(); }, found);
    // No client sends a preamble; a long one means this is not our body at all.
    if (preamble_size_ > limits_.max_part_header) fail("the body does not start with a multipart delimiter");
    if (found) state_ = State::delimiter_line;
    return rest;
}

// The state changes inside the loop, so one call can walk a whole line: "--X", blank, CR, LF
// passes through padding and line_feed to headers. A dash is accepted only directly after the
// boundary; after padding it is malformed.
std::string_view MultipartReader::take_delimiter_line(std::string_view piece) {
    for (; !piece.empty(); piece.remove_prefix(1)) {
        const char c = piece.front();
        if (state_ == State::close_dash) {
            if (c != '-') fail("malformed multipart delimiter line");
            end_delimiter_line(true);
            return piece.substr(1);
        }
        if (state_ == State::line_feed) {
            if (c != '\n') fail("malformed multipart delimiter line");
            end_delimiter_line(false);
            return piece.substr(1);
        }
        if (c == '-' && state_ == State::delimiter_line) state_ = State::close_dash;
        else if (c == '\r') state_ = State::line_feed;
        else if (is_ows(c)) state_ = State::padding;
        else fail("malformed multipart delimiter line");
    }
    return piece;
}

void MultipartReader::end_delimiter_line(bool closing) {
    state_ = closing ? State::done : State::headers;
    // The first delimiter closes no part, so part_end is skipped for it.
    if (in_part_) {
        in_part_ = false;
        if (events_.part_end) events_.part_end();
    }
    if (closing) return;
    // Checked after the closing case: with a limit of 64, a body of exactly 64 parts passes and a
    // 65th opening delimiter fails.
    if (parts_ == limits_.max_parts) fail("more than " + std::to_string(limits_.max_parts) + " parts");
    // The delimiter line's CR LF starts the block, so an empty block ends at offset 0.
    header_block_ = crlf;
}

std::string_view MultipartReader::take_headers(std::string_view piece) {
    const std::size_t old_size = header_block_.size();
    const std::size_t capacity = limits_.max_part_header + crlf.size();
    const std::size_t taken = std::min(capacity - old_size, piece.size());
    header_block_.append(piece.data(), taken);
    // The four-byte terminator may straddle two pieces, so the search backs up three bytes into
    // what was already collected.
    const std::size_t end = header_block_.find(header_end, old_size < 3 ? 0 : old_size - 3);
    if (end == std::string::npos) {
        if (header_block_.size() == capacity)
            fail("a part header is over " + std::to_string(limits_.max_part_header) + " bytes");
        return piece.substr(taken);
    }
    // Converts the terminator's end into an offset in piece. With only the leading CR LF collected
    // (old_size 2) and "A: b" CR LF CR LF arriving, end is 6 and used is 6 + 4 - 2 = 8.
    const std::size_t used = end + header_end.size() - old_size;
    const std::string_view block =
        end == 0 ? std::string_view() : std::string_view(header_block_).substr(crlf.size(), end - crlf.size());
    PartInfo info;
    try {
        info = parse_part_header(block);
    } catch (const MultipartError& error) {
        fail(error.what());
    }
    // block is a view into header_block_, so this must come after parsing.
    header_block_.clear();
    ++parts_;
    in_part_ = true;
    state_ = State::data;
    // Unlike the preamble, data starts with nothing matched: even an empty part needs a CR LF
    // before its delimiter.
    matched_ = 0;
    if (events_.part_begin) events_.part_begin(info);
    return piece.substr(used);
}

std::string_view MultipartReader::take_data(std::string_view piece) {
    bool found = false;
    std::string_view rest = scan_for_delimiter(
        piece,
        [this](std::string_view data) {
            if (!data.empty() && events_.part_data) events_.part_data(data);
        },
        found);
    if (found) state_ = State::delimiter_line;
    return rest;
}

// An open part gets no part_end, so a listener cannot take that event for granted.
void MultipartReader::fail(const std::string& message) {
    state_ = State::failed;
    failure_ = message;
    header_block_.clear();
    throw MultipartError(message);
}

}  // namespace kitbay
