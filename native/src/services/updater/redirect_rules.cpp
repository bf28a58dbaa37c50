/*
 * Holds the rules for following a response that sends a request elsewhere: which statuses count,
 * where the hop leads and which headers may go along. The functions keep no state, so counting
 * hops is up to the caller.
 */
#include "services/updater/redirect_rules.hpp"

#include <algorithm>
#include <cctype>

namespace zorvia::services::updater {
namespace {

// Fills in the scheme's default port, so an https URL without a port and one with 443 compare as
// equal.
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
    // A change of scheme alone can count: https to http on one host, with no ports given, compares
    // 443 with 80.
    return from.hostname() != to.hostname() || effective_port(from) != effective_port(to);
}

HeaderList without_credentials(HeaderList headers) {
    std::erase_if(headers, [](const auto& header) {
        return same_header_name(header.first, "authorization") ||
               same_header_name(header.first, "cookie");
    });
    return headers;
}

} // namespace zorvia::services::updater
