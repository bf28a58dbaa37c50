#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "services/updater/minisign_text.hpp"

namespace zorvia::services::updater {

enum class SignatureAlgorithm {
    plain,     // "Ed": the signature covers the package bytes (minisign's legacy form)
    prehashed, // "ED": it covers the package's BLAKE2b-512 digest
};

struct MinisignSignature {
    SignatureAlgorithm algorithm = SignatureAlgorithm::prehashed;
    MinisignKeyId key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment; // after "trusted comment: "
    std::array<unsigned char, 64> global_signature{};
};

// Reads the text of a minisign signature file: untrusted comment, base64 of the algorithm, key
// id and signature, "trusted comment: " with the comment, base64 of the global signature. Later
// lines are ignored. Refusals are the texts a page sees.
std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view text);

} // namespace zorvia::services::updater
