#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "services/updater/minisign_text.hpp"

namespace zorvia::services::updater {

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<unsigned char, 32> ed25519_key{};
};

// Reads the text of a minisign public key file: an untrusted comment line, then the base64 of
// "Ed", the key id and the Ed25519 key. Later lines are ignored. Refusals are the texts a page
// sees.
std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view text);

} // namespace zorvia::services::updater
