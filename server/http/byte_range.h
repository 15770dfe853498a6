#pragma once
// The Range header of a file download, reduced to what the server sends.
#include <cstdint>
#include <string_view>

namespace kitbay {

struct ByteRange {
    enum class Kind {
        whole,          // 200 with the whole file: no Range, or one we do not serve
        partial,        // 206 with bytes [offset, offset + length)
        unsatisfiable,  // 416 with "Content-Range: bytes */<size>"
    };
    Kind kind = Kind::whole;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Reads a Range header against a file of `size` bytes. An empty header,
// another unit than "bytes", a malformed value and a request for several
// ranges (we never send multipart/byteranges) all give the whole file. A
// partial answer always lies inside the file; on an empty file every range
// is unsatisfiable. Numbers of any length are read without overflow.
ByteRange parse_byte_range(std::string_view range_header, std::uint64_t size);

}  // namespace kitbay
