#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "assets/serve_context.hpp"

namespace zorvia::assets {

struct Asset {
    std::string content;
    std::string_view mime_type;
    std::optional<std::string> policy_header;
};

// Resolves a request path against the table: percent-decoding, then the key, the ".html"
// page, the folder's index page and finally the root index page. HTML pages get their
// policy header. Fails with "asset not found: " and the path when nothing matches.
std::expected<Asset, std::string> get_asset(std::string_view path, const ServeContext& context);

} // namespace zorvia::assets
