#include "server/system/crc32.h"

#include <immintrin.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace kitbay {
namespace {

// zlib's CRC-32 runs at about 2 GB/s, slower than the SHA-256 beside it: an
// upload or a file's facts would pay more for the CRC than for the digest.
// Where the processor multiplies without carries (PCLMULQDQ, every x86-64
// processor since 2010), the bulk is folded 64 bytes at a time, as Intel's
// paper on CRC computation with PCLMULQDQ describes, at several times that.
// The constants are powers of x modulo the CRC's polynomial, bit-reflected.
#define KITBAY_FOLDING __attribute__((target("pclmul,sse4.1")))

KITBAY_FOLDING inline __m128i load(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x carried over the distance that k stands for, added to the bytes there.
KITBAY_FOLDING inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// size: a multiple of 16, at least 64. crc: the running value, not inverted.
KITBAY_FOLDING std::uint32_t folded_crc(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = load(data + 16);
    __m128i x2 = load(data + 32);
    __m128i x3 = load(data + 48);
    data += 64;
    size -= 64;
    const __m128i by_64 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    while (size >= 64) {
        x0 = fold(x0, by_64, load(data));
        x1 = fold(x1, by_64, load(data + 16));
        x2 = fold(x2, by_64, load(data + 32));
        x3 = fold(x3, by_64, load(data + 48));
        data += 64;
        size -= 64;
    }
    const __m128i by_16 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    __m128i x = fold(x0, by_16, x1);
    x = fold(x, by_16, x2);
    x = fold(x, by_16, x3);
    while (size >= 16) {
        x = fold(x, by_16, load(data));
        data += 16;
        size -= 16;
    }
    // 128 bits to 64, then to 32, then Barrett's reduction to the remainder.
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(by_16, x, 0x01));
    const __m128i low_32 = _mm_set_epi32(0, 0, 0, -1);
    x = _mm_xor_si128(_mm_srli_si128(x, 4),
                      _mm_clmulepi64_si128(_mm_and_si128(x, low_32), _mm_set_epi64x(0, 0x163cd6124), 0x00));
    const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low_32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low_32), barrett, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(t, x), 1));
}

bool can_fold() {
    static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return supported;
}

unsigned long zlib_crc(unsigned long crc, const unsigned char* data, std::size_t size) {
    // zlib takes a 32-bit length per call.
    constexpr std::size_t most = 1u << 30;
    while (size > 0) {
        const std::size_t n = std::min(size, most);
        crc = crc32(crc, data, static_cast<uInt>(n));
        data += n;
        size -= n;
    }
    return crc;
}

}  // namespace

void Crc32::update(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t size = bytes.size();
    unsigned long crc = value_;
    if (size >= 256 && can_fold()) {
        const std::size_t folded = size & ~std::size_t{15};
        // zlib's value is the running one inverted before and after.
        crc = ~folded_crc(~static_cast<std::uint32_t>(crc), data, folded) & 0xffffffffu;
        data += folded;
        size -= folded;
    }
    value_ = static_cast<std::uint32_t>(zlib_crc(crc, data, size));
}

}  // namespace kitbay
