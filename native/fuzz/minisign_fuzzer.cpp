// Arbitrary bytes as a release signature and an update public key, split at the first NUL byte,
// checked against a fixed package. The first byte chooses how the two texts are given: as the
// base64 the updater receives (reaching the strict decoder), or as minisign file texts that are
// encoded here first (reaching the key and signature readers past the decoder).
// What must hold: base64 that decodes is the one canonical encoding of its bytes, and a
// signature that passes stops passing once the package changes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sodium.h>

#include "core/base64.hpp"
#include "services/updater/package_hasher.hpp"
#include "services/updater/signature_check.hpp"
#include "support/sodium_base64.hpp"

namespace {

using zorvia::services::updater::Blake2b512;
using zorvia::services::updater::check_package_signature;

// The package the seed corpus's signatures were made for.
constexpr std::string_view package = "Zorvia fuzz package 1.0.0\n";

Blake2b512 digest_of(std::string_view bytes) {
    zorvia::services::updater::PackageHasher hasher;
    hasher.update(bytes);
    return hasher.finish();
}

void check_canonical_base64(std::string_view text) {
    const auto decoded = zorvia::core::decode_base64(text);
    if (decoded && zorvia::testing::sodium_base64(*decoded) != text) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool given_as_file_texts = (data[0] & 1U) != 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = input.find('\0');
    std::string signature(input.substr(0, split));
    std::string key(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));
    if (given_as_file_texts) {
        signature = zorvia::testing::sodium_base64(signature);
        key = zorvia::testing::sodium_base64(key);
    } else {
        check_canonical_base64(signature);
        check_canonical_base64(key);
    }

    static const Blake2b512 package_digest = digest_of(package);
    if (!check_package_signature(package, package_digest, signature, key)) {
        return 0;
    }
    std::string changed(package);
    changed.back() ^= 1;
    if (check_package_signature(changed, digest_of(changed), signature, key)) {
        std::abort();
    }
    return 0;
}
