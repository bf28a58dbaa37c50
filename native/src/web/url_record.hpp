#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/host.hpp"

namespace zorvia::web {

// The URL standard's URL record: plain data that the parser fills in.
struct UrlRecord {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<Host> host;
    std::optional<std::uint16_t> port;
    // Either a list of segments or, for URLs such as "mailto:x", one opaque path string.
    std::vector<std::string> path;
    std::optional<std::string> opaque_path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool has_opaque_path() const { return opaque_path.has_value(); }
    bool includes_credentials() const { return !username.empty() || !password.empty(); }
    bool cannot_have_username_password_port() const {
        return !host || host->kind == HostKind::empty || scheme == "file";
    }
};

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

std::string serialize_path(const UrlRecord& url);
std::string serialize_url(const UrlRecord& url, bool exclude_fragment = false);

} // namespace zorvia::web
