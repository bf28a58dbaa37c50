#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvia::acl {

// Stands for the configured platform domain in remote origin patterns; replaced when the
// tables are compiled, so that one resolution serves every build setting.
inline constexpr std::string_view platform_domain_marker = "$PLATFORM_DOMAIN";

// One admission as resolved from the capability: texts only, nothing compiled yet.
struct ResolvedGrant {
    std::optional<std::string> remote_pattern; // absent: local pages
    std::vector<std::string> window_patterns;
    std::vector<std::string> webview_patterns;
    std::optional<std::uint64_t> scope_id;

    auto operator<=>(const ResolvedGrant&) const = default;
};

// Scope values as JSON texts; each service gives them a shape of its own.
struct ResolvedScope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;

    bool operator==(const ResolvedScope&) const = default;
};

struct ResolvedTables {
    std::map<std::string, std::vector<ResolvedGrant>> allowed;
    std::map<std::string, std::vector<ResolvedGrant>> denied;
    std::map<std::uint64_t, ResolvedScope> command_scopes;
    std::map<std::string, ResolvedScope> service_scopes;
    bool check_application_commands = false;

    bool operator==(const ResolvedTables&) const = default;
};

// This program's tables, resolved from its capability and permission catalogues at build time.
ResolvedTables program_resolved_tables();

} // namespace zorvia::acl
