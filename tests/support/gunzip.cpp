/*
 * Inflates one gzip member in memory with zlib, gathering the output in pieces of up to 64 KiB,
 * and throws unless the input is exactly one whole member.
 */
#include "support/gunzip.h"

#include <zlib.h>

#include <stdexcept>

namespace kitbay::test {

std::string gunzip(const std::string& member) {
    z_stream stream{};
    // 15 is the largest window size; adding 16 makes zlib expect a gzip header and trailer instead
    // of zlib ones.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2 failed");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
    stream.avail_in = static_cast<uInt>(member.size());
    std::string out;
    int result = Z_OK;
    while (result == Z_OK) {
        char chunk[65536];
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - stream.avail_out);
        if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
    }
    // Input left over after the member's end also counts as failure.
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole) throw std::runtime_error("not one whole gzip member");
    return out;
}

}  // namespace kitbay::test
