#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvia::tools::acl_tables {

struct ScopeValues {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// One permission of a catalogue: the commands it allows or denies, and scope values.
struct Permission {
    std::vector<std::string> allow_commands;
    std::vector<std::string> deny_commands;
    std::optional<ScopeValues> scope;
};

// The permissions of one service and its named sets of permission references. A reference
// within the catalogue is a bare name; one into another catalogue is "<catalogue>:<name>".
struct Catalogue {
    std::string name;
    std::map<std::string, Permission> permissions;
    std::map<std::string, std::vector<std::string>> sets;
};

// Which pages may call: window and web-view label patterns, local pages and remote origin
// patterns, and the granted permission references (always "<catalogue>:<name>").
struct Capability {
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool local = false;
    std::vector<std::string> remote;
    std::vector<std::string> permissions;
    bool check_application_commands = false;
};

// Unknown members and values of the wrong kind are errors: a typo in the data must stop the
// build rather than silently grant less (or more).
std::expected<Catalogue, std::string> parse_catalogue(const nlohmann::json& document);
std::expected<Capability, std::string> parse_capability(const nlohmann::json& document);

} // namespace zorvia::tools::acl_tables
