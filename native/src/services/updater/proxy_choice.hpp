#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvia::services::updater {

// The proxy one updater request goes through, and the hosts that bypass it (libcurl's no-proxy
// list form). An empty proxy means a direct connection.
struct ProxyChoice {
    std::string proxy;
    std::string no_proxy;

    bool operator==(const ProxyChoice&) const = default;
};

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The page's proxy, when it gives one, serves every scheme and nothing bypasses it. Otherwise the
// environment decides: HTTPS_PROXY (for https) or HTTP_PROXY (for http), else ALL_PROXY, each
// name upper-case first, then lower-case; NO_PROXY (or no_proxy) lists the hosts that bypass it.
// Empty variables count as unset.
ProxyChoice choose_proxy(std::string_view scheme, const std::optional<std::string>& page_proxy,
                         const EnvironmentLookup& environment);

// The process environment, read when asked.
std::optional<std::string> process_environment(std::string_view name);

} // namespace zorvia::services::updater
