/*
 * Computes an MD5 digest in one call: md5() passes the text's whole 64-byte blocks to
 * State::absorb, then a padded tail, and writes the four state words as hex. Blocks must be
 * absorbed in order, since each starts from the state the last one left.
 */
#include "accounts/md5.h"

#include <array>
#include <cstdint>

#include "server/text/ascii_text.h"

namespace kitbay {
namespace {

// Per-round left rotations and the sine-derived constants of RFC 1321.
constexpr std::array<std::uint32_t, 64> shifts = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr std::array<std::uint32_t, 64> sines = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

std::uint32_t rotate_left(std::uint32_t value, std::uint32_t count) {
    // count must be 1 to 31, as a shift by 32 is undefined; the table holds 4 to 23.
    return (value << count) | (value >> (32 - count));
}

struct State {
    std::uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;

    void absorb(const unsigned char* block) {
        // Built byte by byte, lowest first, so the machine's byte order does not matter: 61 62 63
        // 80 gives 0x80636261.
        std::array<std::uint32_t, 16> words{};
        for (std::size_t i = 0; i < 16; ++i)
            words[i] = std::uint32_t(block[i * 4]) | std::uint32_t(block[i * 4 + 1]) << 8 |
                       std::uint32_t(block[i * 4 + 2]) << 16 | std::uint32_t(block[i * 4 + 3]) << 24;
        std::uint32_t aa = a, bb = b, cc = c, dd = d;
        for (std::uint32_t i = 0; i < 64; ++i) {
            std::uint32_t f = 0;
            std::uint32_t g = 0;
            if (i < 16) {
                f = (bb & cc) | (~bb & dd);
                g = i;
            } else if (i < 32) {
                f = (dd & bb) | (~dd & cc);
                // The odd factors 5, 3 and 7 make each round of 16 steps use each word once, in a
                // new order: here i = 16, 17, 18 give 1, 6, 11.
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = bb ^ cc ^ dd;
                g = (3 * i + 5) % 16;
            } else {
                f = cc ^ (bb | ~dd);
                g = (7 * i) % 16;
            }
            // Relies on unsigned sums wrapping at 32 bits, and is taken before the four words move
            // along, as it needs the old aa and bb.
            std::uint32_t next = bb + rotate_left(aa + f + sines[i] + words[g], shifts[i]);
            aa = dd;
            dd = cc;
            cc = bb;
            bb = next;
        }
        // Adds the block's result to the state it started from, which carries the earlier blocks
        // into the digest.
        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
};

// The word's bytes, lowest first, as MD5 writes its digest.
void append_hex(std::string& out, std::uint32_t word) {
    for (int byte = 0; byte < 4; ++byte) append_lower_hex(out, static_cast<unsigned char>(word >> (8 * byte)));
}

}  // namespace

std::string md5(std::string_view text) {
    State state;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t whole = text.size() - text.size() % 64;
    for (std::size_t offset = 0; offset < whole; offset += 64) state.absorb(bytes + offset);

    // The tail, the 0x80 marker, zero padding and the bit length fill one or two blocks.
    std::array<unsigned char, 128> tail{};
    std::size_t rest = text.size() - whole;
    for (std::size_t i = 0; i < rest; ++i) tail[i] = bytes[whole + i];
    tail[rest] = 0x80;
    // The marker needs one byte and the length eight: a rest of 55 just fills 64, while 56 needs a
    // second block. Empty text still gets one block.
    std::size_t tail_size = rest < 56 ? 64 : 128;
    std::uint64_t bit_length = static_cast<std::uint64_t>(text.size()) * 8;
    // The length goes into the last eight bytes, lowest first: for three bytes of text, 24 bits,
    // tail[56] is 0x18 and the other seven are zero.
    for (std::size_t i = 0; i < 8; ++i) tail[tail_size - 8 + i] = static_cast<unsigned char>(bit_length >> (8 * i));
    for (std::size_t offset = 0; offset < tail_size; offset += 64) state.absorb(tail.data() + offset);

    std::string out;
    out.reserve(32);
    for (std::uint32_t word : {state.a, state.b, state.c, state.d}) append_hex(out, word);
    return out;
}

}  // namespace kitbay
