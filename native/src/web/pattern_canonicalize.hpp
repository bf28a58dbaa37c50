#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zorvia::web {

// The URL Pattern standard's encoding callbacks: each runs a piece of pattern text through the
// URL parser the way the matching URL component would be written.
using Canonicalized = std::expected<std::string, std::string>;

Canonicalized canonicalize_protocol(std::string_view value);
Canonicalized canonicalize_username(std::string_view value);
Canonicalized canonicalize_password(std::string_view value);
Canonicalized canonicalize_hostname(std::string_view value);
Canonicalized canonicalize_ipv6_hostname(std::string_view value);
Canonicalized canonicalize_port(std::string_view value,
                                std::optional<std::string_view> protocol = std::nullopt);
Canonicalized canonicalize_pathname(std::string_view value);
Canonicalized canonicalize_opaque_pathname(std::string_view value);
Canonicalized canonicalize_search(std::string_view value);
Canonicalized canonicalize_hash(std::string_view value);

} // namespace zorvia::web
