#include "services/updater/redirect_rules.hpp"

#include <algorithm>
#include <cctype>

namespace zorvia::services::updater {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::optional<std::uint16_t> effective_port(const web::Url& url) {
    if (auto port = url.port()) {
        return port;
    }
    if (url.protocol() == "https:") {
        return 443;
    }
    if (url.protocol() == "http:") {
        return 80;
    }
    return std::nullopt;
}

} // namespace

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::expected<web::Url, std::string> redirect_target(const web::Url& from,
                                                     std::string_view location) {
    return web::Url::parse(location, &from);
}

bool changes_host_or_port(const web::Url& from, const web::Url& to) {
    return from.hostname() != to.hostname() || effective_port(from) != effective_port(to);
}

std::vector<std::pair<std::string, std::string>>
without_credentials(std::vector<std::pair<std::string, std::string>> headers) {
    std::erase_if(headers, [](const auto& header) {
        return equals_ignoring_case(header.first, "authorization") ||
               equals_ignoring_case(header.first, "cookie");
    });
    return headers;
}

} // namespace zorvia::services::updater
