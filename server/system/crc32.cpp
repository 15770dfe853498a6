#include "server/system/crc32.h"

#include <zlib.h>

#include <algorithm>

namespace kitbay {

void Crc32::update(std::string_view bytes) {
    // zlib takes a 32-bit length per call.
    constexpr std::size_t most = 1u << 30;
    unsigned long crc = value_;
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), most);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
        bytes.remove_prefix(n);
    }
    value_ = static_cast<std::uint32_t>(crc);
}

}  // namespace kitbay
