#include "server/files/lines_from_end.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kitbay {
namespace {

// The last line break in `bytes`, found forward: memchr passes over a long
// run without one (the zeros of a damaged line) far faster than a byte loop.
std::size_t last_break(std::string_view bytes) {
    std::size_t found = std::string_view::npos;
    const char* at = bytes.data();
    const char* const end = bytes.data() + bytes.size();
    while (at < end) {
        const void* next = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
        if (!next) break;
        found = static_cast<std::size_t>(static_cast<const char*>(next) - bytes.data());
        at = static_cast<const char*>(next) + 1;
    }
    return found;
}

}  // namespace

LinesFromEnd::LinesFromEnd(const OpenFile& file, std::uint64_t size, std::size_t max_line, std::size_t block)
    // A line kept may carry a CR before its break, hence the one byte more.
    : file_(file), max_line_(max_line), block_(std::max<std::size_t>(block, 1)),
      buffer_(block_ + max_line + 1, '\0'), unread_(size), first_given_(size == 0) {}

void LinesFromEnd::read_block_before() {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(block_, unread_));
    std::memmove(buffer_.data() + size, buffer_.data(), held_);
    const std::uint64_t from = unread_ - size;
    for (std::size_t got = 0; got < size;) {
        const std::size_t n = file_.read_at(from + got, buffer_.data() + got, size - got);
        if (n == 0) throw std::runtime_error("the file ended before the size it had when opened");
        got += n;
    }
    unread_ = from;
    held_ += size;
    if (at_end_ && held_ > 0 && buffer_[held_ - 1] == '\n') --held_;
    at_end_ = false;
}

bool LinesFromEnd::take_line(std::size_t start, std::size_t rest, std::string_view& line) {
    std::string_view found(buffer_.data() + start, held_ - start);
    held_ = rest;
    const bool end_of_long_line = skipping_;
    skipping_ = false;
    if (!found.empty() && found.back() == '\r') found.remove_suffix(1);
    if (end_of_long_line || found.size() > max_line_) {
        ++too_long_;
        return false;
    }
    line = found;
    return true;
}

bool LinesFromEnd::previous(std::string_view& line) {
    for (;;) {
        const std::string_view held(buffer_.data(), held_);
        const std::size_t at = skipping_ ? last_break(held) : held.rfind('\n');
        if (at != std::string_view::npos) {
            if (take_line(at + 1, at, line)) return true;
            continue;
        }
        if (unread_ == 0) {
            if (first_given_) return false;
            first_given_ = true;
            return take_line(0, 0, line);
        }
        // No break in what is held: once that is more than a line may be, the
        // line is too long and only its start, a break further back, is looked for.
        if (skipping_ || held_ > max_line_ + 1) {
            skipping_ = true;
            held_ = 0;
        }
        read_block_before();
    }
}

}  // namespace kitbay
