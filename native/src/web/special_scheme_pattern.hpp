#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zorvia::web {

// Compiles a protocol pattern and tells whether it matches any special scheme ("http",
// "https", "ws", "wss", "ftp", "file"); the constructor-string parser needs this early.
std::expected<bool, std::string> protocol_pattern_matches_special_scheme(std::string_view pattern);

} // namespace zorvia::web
