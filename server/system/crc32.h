#pragma once
// The CRC-32 that zip archives carry for each member (zlib's), fed piece by
// piece so that it is taken in the same read as a file's SHA-256.
#include <cstdint>
#include <string_view>

namespace kitbay {

class Crc32 {
public:
    void update(std::string_view bytes);
    std::uint32_t value() const { return value_; }

private:
    std::uint32_t value_ = 0;
};

}  // namespace kitbay
