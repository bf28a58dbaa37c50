/*
 * Turns the second line of a public key text into a key id and an Ed25519 key, testing the length
 * first and the algorithm letters second.
 */
#include "services/updater/minisign_key.hpp"

namespace zorvia::services::updater {
namespace {

constexpr std::size_t key_line_size = 2 + 8 + 32;

} // namespace

std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view text) {
    const auto lines = minisign_lines(text);
    // The first line, the untrusted comment, only has to be there.
    if (lines.size() < 2) {
        return std::unexpected(std::string(invalid_minisign_encoding));
    }
    const auto bytes = decode_minisign_line(lines[1]);
    if (!bytes || bytes->size() != key_line_size) {
        return std::unexpected(std::string(invalid_minisign_encoding));
    }
    if ((*bytes)[0] != 'E' || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D')) {
        return std::unexpected(std::string(unsupported_signature_algorithm));
    }
    // The offsets follow the 42-byte layout: letters at 0 and 1, the id at 2 to 9, the key at 10
    // to 41.
    return MinisignPublicKey{.key_id = copy_bytes<8>(*bytes, 2),
                             .ed25519_key = copy_bytes<32>(*bytes, 10)};
}

} // namespace zorvia::services::updater
