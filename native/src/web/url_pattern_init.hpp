#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zorvia::web {

// The URL Pattern standard's URLPatternInit record: each component absent or a pattern text.
struct UrlPatternInit {
    std::optional<std::string> protocol;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;
    std::optional<std::string> pathname;
    std::optional<std::string> search;
    std::optional<std::string> hash;
    std::optional<std::string> base_url;

    bool operator==(const UrlPatternInit&) const = default;
};

// Parses a constructor string ("https://*.example.com/*") into its init record. A relative
// string needs a base URL, which is then recorded in base_url.
std::expected<UrlPatternInit, std::string>
parse_constructor_string(std::string_view input,
                         std::optional<std::string_view> base_url = std::nullopt);

enum class InitType { pattern, url };

// "Process a URLPatternInit": fills components from the base URL and canonicalises them (for
// url) or escapes inherited parts (for pattern).
std::expected<UrlPatternInit, std::string> process_url_pattern_init(const UrlPatternInit& init,
                                                                    InitType type);

} // namespace zorvia::web
