/*
 * Computes SHA-256 piece by piece with OpenSSL's EVP interface: construct, update() any number of
 * times, then finish() once.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "server/sha256.h"

namespace kitbay {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    // Also runs when the constructor below throws, as state_ is already built; freeing a null
    // context does nothing.
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

// Defaulted here because unique_ptr needs the complete State to delete it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 failed");
}

// Ends the computation: the context takes no more data afterwards.
Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &size) != 1 || size != digest.size())
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

}  // namespace kitbay
