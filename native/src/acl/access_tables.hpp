#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "acl/grant_entry.hpp"
#include "acl/resolved_tables.hpp"
#include "acl/scope.hpp"

namespace zorvia::acl {

// Full command name -> grant entries, looked up by the name as the page sent it.
using CommandTable = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

// At most this many distinct remote origin patterns: what one page URL passes is kept as bits.
inline constexpr std::size_t max_remote_patterns = 64;

// The tables the authority decides by: every pattern compiled, read-only once built.
struct AccessTables {
    // The distinct remote origin patterns, each at its own index.
    std::vector<std::shared_ptr<const RemoteOriginPattern>> remote_patterns;
    CommandTable allowed;
    CommandTable denied;
    std::map<std::uint64_t, Scope> command_scopes;
    std::map<std::string, Scope, std::less<>> service_scopes;
    bool check_application_commands = false;
};

// Puts the platform domain into the remote origin patterns and compiles every pattern; the
// error names the pattern that does not compile. Scope values that are not JSON fail too.
std::expected<AccessTables, std::string> compile_access_tables(const ResolvedTables& resolved,
                                                               std::string_view platform_domain);

} // namespace zorvia::acl
