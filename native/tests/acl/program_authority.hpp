#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "acl/authority.hpp"

namespace zorvia::acl::testing {

// The platform domain the tests' origins are written for.
inline constexpr std::string_view test_platform_domain = "zorvia.quarnelis.com";

// The program's own tables, compiled for the test platform domain.
const Authority& program_authority();

// Which of a command's three grant entries admitted a call, as positions in its list:
// 0 local, 1 the bare platform domain, 2 its sub-domains. Empty when refused.
std::vector<std::size_t> admitting_positions(const Authority& authority, std::string_view command,
                                             const AccessVerdict& verdict);

// classify then resolve, as the bridge does for a call from the window "main".
AccessVerdict resolve_from_page(const Authority& authority, std::string_view page_url,
                                std::string_view command, std::string_view window_label = "main",
                                std::string_view webview_label = "main");

} // namespace zorvia::acl::testing
