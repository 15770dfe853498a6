/*
 * Computes SHA-256 through Windows CNG. Each object opens its own algorithm provider and creates
 * one hash on it; update feeds that hash in pieces and finish takes the digest out. The hash is
 * created without the reusable flag, so finish comes once and after the last update.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <limits>
#include <stdexcept>

#include "server/system/sha256.h"

namespace kitbay {
namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // Also runs when the constructor throws half way, since state_ is built by then; the null
    // checks skip a handle that was not opened. The hash goes before the provider it was made
    // from.
    ~State() {
        if (hash) ::BCryptDestroyHash(hash);
        if (algorithm) ::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (!succeeded(::BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !succeeded(::BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0)))
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    // BCryptHashData takes at most 4 GiB - 1 at a time.
    while (!bytes.empty()) {
        // A 5 GiB input goes in as 4 GiB - 1 bytes, then 1 GiB + 1.
        const auto size = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), std::numeric_limits<ULONG>::max()));
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        if (!succeeded(::BCryptHashData(state_->hash, data, size, 0))) throw std::runtime_error("SHA-256 failed");
        bytes.remove_prefix(size);
    }
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    if (!succeeded(::BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0)))
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

}  // namespace kitbay
