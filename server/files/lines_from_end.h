#pragma once
// A file's lines read from its end, the last first, a block at a time: what is
// held stays within one block and the longest line kept, whatever the file's size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/system/open_file.h"

namespace kitbay {

class LinesFromEnd {
public:
    // The lines of the file's first `size` bytes (what it held when opened: an
    // append meanwhile is not read). A line of more than `max_line` bytes is
    // passed over whole, however long; `block` bytes are read at a time.
    LinesFromEnd(const OpenFile& file, std::uint64_t size, std::size_t max_line, std::size_t block = 64 * 1024);

    // The line before the one given last, without its line break (LF or CR LF),
    // valid until the next call; false once the first line was given. A break
    // at the file's end ends its last line, one more is an empty line. Throws
    // when the file cannot be read or no longer holds `size` bytes.
    bool previous(std::string_view& line);

    // How many lines were passed over for their length so far.
    std::uint64_t too_long() const { return too_long_; }

private:
    void read_block_before();
    // The line held from `start` on, leaving `rest` bytes held; false when it is too long.
    bool take_line(std::size_t start, std::size_t rest, std::string_view& line);

    const OpenFile& file_;
    const std::size_t max_line_;
    const std::size_t block_;
    // buffer_[0, held_) holds the file's bytes from unread_ on that were not given yet.
    std::string buffer_;
    std::size_t held_ = 0;
    std::uint64_t unread_;
    bool at_end_ = true;
    bool first_given_ = false;
    // The bytes held are the end of a line too long to keep.
    bool skipping_ = false;
    std::uint64_t too_long_ = 0;
};

}  // namespace kitbay
