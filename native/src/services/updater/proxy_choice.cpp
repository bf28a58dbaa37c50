/*
 * Decides which proxy a request uses, from the page's setting or from environment variables. The
 * variables are reached only through the lookup passed in, so the same rules work on any source of
 * them, with the process environment as one such source.
 */
#include "services/updater/proxy_choice.hpp"

#include <cstdlib>
#include <initializer_list>

#include "services/updater/http_exchange.hpp"

namespace zorvia::services::updater {
namespace {

// The first of the names that is set and not empty, each upper-case, then lower-case.
std::optional<std::string> first_set(std::initializer_list<std::string_view> names,
                                     const EnvironmentLookup& environment) {
    for (const auto name : names) {
        // For https the order is HTTPS_PROXY, https_proxy, ALL_PROXY, all_proxy: a specific
        // lower-case name beats a general upper-case one.
        for (const auto& spelling : {std::string(name), ascii_lowercase(name)}) {
            if (auto value = environment(spelling); value && !value->empty()) {
                return value;
            }
        }
    }
    return std::nullopt;
}

} // namespace

ProxyChoice choose_proxy(std::string_view scheme, const std::optional<std::string>& page_proxy,
                         const EnvironmentLookup& environment) {
    if (page_proxy) {
        // An empty page value ends the search too: the result is a direct connection and the
        // environment is not asked.
        return {*page_proxy, ""};
    }
    const auto proxy = scheme == "https" ? first_set({"HTTPS_PROXY", "ALL_PROXY"}, environment)
                                         : first_set({"HTTP_PROXY", "ALL_PROXY"}, environment);
    if (!proxy) {
        return {};
    }
    return {*proxy, first_set({"NO_PROXY"}, environment).value_or("")};
}

std::optional<std::string> process_environment(std::string_view name) {
    // getenv needs a terminated string, which a view does not promise.
    const char* value = std::getenv(std::string(name).c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace zorvia::services::updater
