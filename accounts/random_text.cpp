#include "accounts/random_text.h"

#include <array>
#include <string_view>

#include "server/system/random_bytes.h"
#include "server/text/ascii_text.h"

namespace kitbay {

std::string new_session_token() {
    std::array<unsigned char, 16> bytes{};
    fill_random_bytes(bytes.data(), bytes.size());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        append_lower_hex(text, bytes[i]);
    }
    return text;
}

std::string random_password(std::size_t length) {
    constexpr std::string_view alphabet = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // Bytes at or above the largest multiple of the alphabet's size are
    // drawn again, so that every character is equally likely.
    constexpr unsigned limit = 256 - 256 % alphabet.size();
    std::string password;
    while (password.size() < length) {
        std::array<unsigned char, 32> bytes{};
        fill_random_bytes(bytes.data(), bytes.size());
        for (unsigned char byte : bytes)
            if (byte < limit && password.size() < length) password += alphabet[byte % alphabet.size()];
    }
    return password;
}

}  // namespace kitbay
