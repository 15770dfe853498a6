// The digest through libcrypto's SHA-256 functions themselves, not the EVP
// interface: EVP's first use loads OpenSSL's providers and algorithm tables,
// about 1.4 MiB of memory kept for the life of the process, while these
// run the same CPU-specific code (the SHA extensions where present) for a
// context of a hundred bytes. OpenSSL 3 marks them deprecated, not removed.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <stdexcept>

#include "server/system/sha256.h"

namespace kitbay {

struct Sha256::State {
    SHA256_CTX context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (SHA256_Init(&state_->context) != 1) throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    if (SHA256_Update(&state_->context, bytes.data(), bytes.size()) != 1) throw std::runtime_error("SHA-256 failed");
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    if (SHA256_Final(digest.data(), &state_->context) != 1) throw std::runtime_error("SHA-256 failed");
    return digest;
}

}  // namespace kitbay
