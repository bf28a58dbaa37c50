#pragma once

#include <array>
#include <string_view>

#include <sodium.h>

#include "services/updater/sodium_api.hpp"

namespace zorvia::services::updater {

// Unkeyed BLAKE2b-512 of an update package, fed while its body arrives, so that a prehashed
// signature can be checked as soon as the last byte is in.
class PackageHasher {
public:
    PackageHasher();

    void update(std::string_view piece);

    // The digest of everything fed so far. The hasher is left as it was: more pieces may follow.
    std::array<unsigned char, 64> finish() const;

private:
    const SodiumApi* sodium_;
    crypto_generichash_state state_{};
};

} // namespace zorvia::services::updater
