#pragma once
// The messages between the server and its installer reader: each one its
// length in 4 bytes, least significant first, then that many bytes. A path
// goes one way (UTF-8), the file's details the other (a JSON object).
#include <cstdint>
#include <string>
#include <string_view>

namespace kitbay {

inline constexpr std::size_t frame_prefix_size = 4;

inline std::string framed(std::string_view message) {
    const auto length = static_cast<std::uint32_t>(message.size());
    std::string frame(frame_prefix_size, '\0');
    for (std::size_t i = 0; i < frame_prefix_size; ++i) frame[i] = static_cast<char>((length >> (8 * i)) & 0xff);
    frame.append(message);
    return frame;
}

inline std::uint32_t frame_length(const char* prefix) {
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < frame_prefix_size; ++i)
        length |= static_cast<std::uint32_t>(static_cast<unsigned char>(prefix[i])) << (8 * i);
    return length;
}

}  // namespace kitbay
