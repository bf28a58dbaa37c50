#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/updater/http_exchange.hpp"
#include "web/url.hpp"

namespace zorvia::services::updater {

// Redirects an updater request follows before it gives up.
inline constexpr int max_redirects = 10;

// 301, 302, 303, 307 and 308 send the request on to their Location.
bool is_redirect_status(long status);

// The Location of a redirect, resolved against the URL that answered it.
std::expected<web::Url, std::string> redirect_target(const web::Url& from,
                                                     std::string_view location);

// Whether a hop goes to another host or port; the request's credentials stay behind then.
bool changes_host_or_port(const web::Url& from, const web::Url& to);

// The headers without Authorization and Cookie (names compared case-insensitively).
HeaderList without_credentials(HeaderList headers);

} // namespace zorvia::services::updater
