#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

namespace zorvia::services::updater {

using Blake2b512 = std::array<unsigned char, 64>;

// Checks an update package against its release signature and the update public key, both given
// as the base64 of a minisign file's text. `package_digest` is the package's BLAKE2b-512 (see
// PackageHasher), which a prehashed signature covers; a plain (legacy) one covers `package`
// itself. The failure is the text a page sees.
std::expected<void, std::string> check_package_signature(std::string_view package,
                                                         const Blake2b512& package_digest,
                                                         std::string_view release_signature,
                                                         std::string_view public_key);

} // namespace zorvia::services::updater
