/*
 * Writes a finished SHA-256 digest as hex or base64 text; hex becomes base64 by way of the raw
 * bytes.
 */
#include "server/system/sha256.h"

#include "server/text/ascii_text.h"

namespace kitbay {

std::string digest_hex(const Sha256Digest& digest) {
    std::string hex;
    for (std::uint8_t byte : digest) append_lower_hex(hex, byte);
    return hex;
}

std::string digest_base64(const Sha256Digest& digest) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t at = 0;
    for (; at + 3 <= digest.size(); at += 3) {
        // Three bytes form 24 bits, cut into four 6-bit indexes: 1, 2, 3 gives 0, 16, 8, 3, which
        // is AQID.
        const unsigned bits = (digest[at] << 16) | (digest[at + 1] << 8) | digest[at + 2];
        for (int shift : {18, 12, 6, 0}) text += alphabet[(bits >> shift) & 63];
    }
    // 32 bytes leave two: three characters and one pad.
    const unsigned bits = (digest[at] << 16) | (digest[at + 1] << 8);
    // Here at is 30; the third character holds the last four bits and two zero bits.
    for (int shift : {18, 12, 6}) text += alphabet[(bits >> shift) & 63];
    text += '=';
    return text;
}

std::string hex_digest_base64(const std::string& hex) {
    // Checked first, since the loop reads up to hex[63] without a bounds check.
    if (hex.size() != 2 * Sha256Digest{}.size()) return {};
    Sha256Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = hex_digit_value(hex[2 * i]);
        const int low = hex_digit_value(hex[2 * i + 1]);
        if (high < 0 || low < 0) return {};
        digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return digest_base64(digest);
}

}  // namespace kitbay
