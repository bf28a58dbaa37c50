/*
 * Hashes content with SHA-256 and encodes bytes as base64 through libsodium, then joins the two
 * into policy sources and short name hashes.
 */
#include "asset_table/content_digest.hpp"

#include <sodium.h>

namespace zorvia::tools {

namespace {

// The length libsodium reports includes the terminating NUL, so the buffer has room for it and is
// cut back afterwards. Empty input gives empty text.
std::string to_base64(std::string_view bytes, int variant) {
    std::string text(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), variant);
    text.resize(text.find('\0')); // the encoder writes a terminating NUL
    return text;
}

// The view points into `digest`. The callers pass a temporary, which lives until the end of the
// full expression, so the view must not be stored.
std::string_view as_chars(const Sha256& digest) {
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

} // namespace

Sha256 sha256(std::string_view content) {
    Sha256 digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(content.data()),
                       content.size());
    return digest;
}

std::string base64_standard(std::string_view bytes) {
    return to_base64(bytes, sodium_base64_VARIANT_ORIGINAL);
}

std::string base64_url(std::string_view bytes) {
    return to_base64(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::string policy_hash_source(std::string_view content) {
    return "'sha256-" + base64_standard(as_chars(sha256(content))) + "'";
}

std::string content_name_hash(std::string_view content) {
    // Six bytes give exactly eight base64 characters with no padding.
    return base64_url(as_chars(sha256(content)).substr(0, 6));
}

} // namespace zorvia::tools
