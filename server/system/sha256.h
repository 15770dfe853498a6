#pragma once
// SHA-256 through the system's crypto (OpenSSL's libcrypto on Linux, BCrypt
// on Windows), fed piece by piece so that a file is digested as it streams by.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kitbay {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::string_view bytes);
    // The digest of everything given; the object is then spent.
    Sha256Digest finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The digest in lower-case hex, as the facts document and the page show it.
std::string digest_hex(const Sha256Digest& digest);

// The digest in base64, as HTTP's Repr-Digest carries it.
std::string digest_base64(const Sha256Digest& digest);

// The digest that digest_hex wrote, in base64; "" when the text is not 64 hex digits.
std::string hex_digest_base64(const std::string& hex);

}  // namespace kitbay
