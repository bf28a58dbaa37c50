#include "services/updater/package_hasher.hpp"

#include "services/updater/sodium_api.hpp"

namespace zorvia::services::updater {

static_assert(crypto_generichash_BYTES_MAX == 64, "BLAKE2b-512 gives 64 bytes");

// Without libsodium the digest stays zero; the signature check then refuses the package with
// the reason, so nothing unchecked is installed.
PackageHasher::PackageHasher() : sodium_(sodium_api().value_or(nullptr)) {
    if (sodium_ != nullptr) {
        sodium_->generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
    }
}

void PackageHasher::update(std::string_view piece) {
    if (sodium_ != nullptr) {
        sodium_->generichash_update(&state_, reinterpret_cast<const unsigned char*>(piece.data()),
                                    piece.size());
    }
}

std::array<unsigned char, 64> PackageHasher::finish() const {
    // Finishing destroys a state, so a copy is finished.
    crypto_generichash_state ending = state_;
    std::array<unsigned char, 64> digest{};
    if (sodium_ != nullptr) {
        sodium_->generichash_final(&ending, digest.data(), digest.size());
    }
    return digest;
}

} // namespace zorvia::services::updater
