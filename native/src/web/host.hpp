#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zorvia::web {

enum class HostKind { domain, ipv4, ipv6, opaque, empty };

// A parsed host, kept in its serialised form ("[...]" for IPv6, dotted decimal for IPv4).
struct Host {
    HostKind kind = HostKind::empty;
    std::string serialized;
};

// The URL standard's host parser; is_opaque is true for URLs whose scheme is not special.
std::expected<Host, std::string> parse_host(std::u32string_view input, bool is_opaque);

} // namespace zorvia::web
