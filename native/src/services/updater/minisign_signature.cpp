/*
 * Splits a signature text into its parts, with every length tested before a byte is picked out. No
 * signature is verified here; the result only carries what a later check needs.
 */
#include "services/updater/minisign_signature.hpp"

namespace zorvia::services::updater {
namespace {

constexpr std::size_t signature_line_size = 2 + 8 + 64;
constexpr std::size_t global_signature_size = 64;
constexpr std::string_view trusted_comment_prefix = "trusted comment: ";

} // namespace

std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view text) {
    const auto lines = minisign_lines(text);
    // Line 1, the untrusted comment, only has to be there.
    if (lines.size() < 4) {
        return std::unexpected(std::string(invalid_minisign_encoding));
    }
    const auto signature_line = decode_minisign_line(lines[1]);
    const auto global_line = decode_minisign_line(lines[3]);
    const std::string_view comment_line = lines[2];
    // Each size test stands behind its own null test, so an optional that failed to decode is
    // never dereferenced.
    if (!signature_line || signature_line->size() != signature_line_size || !global_line ||
        global_line->size() != global_signature_size ||
        !comment_line.starts_with(trusted_comment_prefix)) {
        return std::unexpected(std::string(invalid_minisign_encoding));
    }
    const auto& bytes = *signature_line;
    if (bytes[0] != 'E' || (bytes[1] != 'd' && bytes[1] != 'D')) {
        return std::unexpected(std::string(unsupported_signature_algorithm));
    }
    // Of the 74 bytes the id takes 2 to 9 and the signature 10 to 73. The comment is copied into a
    // string because comment_line is only a view into the caller's text.
    return MinisignSignature{
        .algorithm = bytes[1] == 'D' ? SignatureAlgorithm::prehashed : SignatureAlgorithm::plain,
        .key_id = copy_bytes<8>(bytes, 2),
        .signature = copy_bytes<64>(bytes, 10),
        .trusted_comment = std::string(comment_line.substr(trusted_comment_prefix.size())),
        .global_signature = copy_bytes<global_signature_size>(*global_line, 0),
    };
}

} // namespace zorvia::services::updater
