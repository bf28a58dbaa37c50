#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/serve_context.hpp"

namespace zorvia::assets {

struct Response {
    std::uint16_t status = 0;
    std::vector<Header> headers; // in the order they are sent
    std::string body;
};

// Answers one request of the app-private scheme from the asset table alone; nothing is
// ever read from disk. Only the URL of the request matters.
Response handle_asset_request(std::string_view url, const ServeContext& context);

} // namespace zorvia::assets
