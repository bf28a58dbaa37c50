#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "acl/grant_entry.hpp"

namespace zorvia::acl {

// Compiles a remote origin pattern from its constructor-string text, tightened for access
// checks: a named host without a port admits only the default port, and a missing path, query
// or fragment admits any.
std::expected<RemoteOriginPattern, std::string>
compile_remote_origin_pattern(std::string_view text);

} // namespace zorvia::acl
