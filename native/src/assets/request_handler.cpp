/*
 * Maps an app URL to an asset and wraps the result as a response. The path left after cutting the
 * URL is looked up first, then the headers are completed and checked together, and the body is
 * attached last. A failed lookup or a bad header value ends in a 500 answer that carries the error
 * as plain text.
 */
#include "assets/request_handler.hpp"

#include <algorithm>
#include <expected>

#include "assets/get_asset.hpp"

namespace zorvia::assets {

namespace {

std::string_view path_of(std::string_view url, std::string_view origin) {
    url = url.substr(0, url.find_first_of("?#"));
    if (url.starts_with(origin) && url.size() > origin.size()) {
        return url.substr(origin.size());
    }
    return {};
}

// A field value may hold visible bytes, spaces and tabs, but no control bytes: a CR or LF
// would let the value add headers of its own.
bool is_valid_header_value(std::string_view value) {
    return std::ranges::all_of(value, [](char byte) {
        const auto code = static_cast<unsigned char>(byte);
        return code == '\t' || (code >= 0x20 && code != 0x7F);
    });
}

std::expected<void, std::string> check_headers(const std::vector<Header>& headers) {
    for (const Header& header : headers) {
        if (!is_valid_header_value(header.value)) {
            return std::unexpected("invalid value for header " + header.name);
        }
    }
    return {};
}

// Starts a new header list, so a bad extra header is not repeated in the error answer.
Response failure(std::string text, const ServeContext& context) {
    return Response{
        500,
        {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", context.origin}},
        std::move(text)};
}

} // namespace

Response handle_asset_request(std::string_view url, const ServeContext& context) {
    const std::string_view path = path_of(url, context.origin);
    Response response{200, context.extra_headers, {}};
    response.headers.push_back({"Access-Control-Allow-Origin", context.origin});
    auto asset = get_asset(path, context);
    if (!asset) {
        return failure(std::move(asset.error()), context);
    }
    response.headers.push_back({"Content-Type", std::string(asset->mime_type)});
    if (asset->policy_header) {
        response.headers.push_back({"Content-Security-Policy", std::move(*asset->policy_header)});
    }
    // Checked after the last header is added, so the configured extras and the policy are covered
    // as well.
    if (auto valid = check_headers(response.headers); !valid) {
        return failure(std::move(valid.error()), context);
    }
    response.body = std::move(asset->content);
    return response;
}

} // namespace zorvia::assets
