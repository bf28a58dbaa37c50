#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zorvia::tools {

using Sha256 = std::array<unsigned char, 32>;

Sha256 sha256(std::string_view content);

// RFC 4648 base64 with padding.
std::string base64_standard(std::string_view bytes);

// RFC 4648 base64url without padding: safe in file names and URLs.
std::string base64_url(std::string_view bytes);

// "'sha256-" + base64 of the content's SHA-256 + "'": a policy source admitting exactly
// this script or style text.
std::string policy_hash_source(std::string_view content);

// Eight characters of [A-Za-z0-9_-] that change with the content.
std::string content_name_hash(std::string_view content);

} // namespace zorvia::tools
