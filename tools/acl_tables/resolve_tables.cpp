/*
 * Resolves the permission references of a capability against the catalogues and builds the access
 * tables from them. The capability is checked first and the catalogues are indexed by name;
 * Expander then flattens the references into one ordered list without duplicates, and each
 * permission on it yields its scope and grant entries. The index points into the caller's
 * catalogues and Expander refers to the index, so neither may change during the call. The order of
 * that list decides both the scope ids and the order of entries.
 */
#include "acl_tables/resolve_tables.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace zorvia::tools::acl_tables {
namespace {

constexpr std::string_view core_prefix = "core:";

// A permission or set named by a reference: its catalogue and its name there.
struct Reference {
    std::string catalogue;
    std::string name;

    // Orders by catalogue, then name, which the std::set in Expander needs; the equality that
    // comes with it serves the search through the open sets.
    auto operator<=>(const Reference&) const = default;
};

std::expected<Reference, std::string> parse_reference(std::string_view text,
                                                      std::string_view own_catalogue) {
    // Splits at the last colon because a catalogue name may contain one: `core:window:close` gives
    // catalogue `core:window` and name `close`.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        if (own_catalogue.empty()) {
            return std::unexpected("permission reference `" + std::string(text) +
                                   "` names no catalogue");
        }
        return Reference{std::string(own_catalogue), std::string(text)};
    }
    return Reference{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

std::string display(const Reference& reference) {
    return reference.catalogue + ":" + reference.name;
}

// Walks references depth first and collects the permissions they lead to. Results add up over
// several calls to expand. After an error the open sets are not unwound, so the caller has to stop
// there.
class Expander {
public:
    // Keeps a reference to the map, which therefore has to outlive this object.
    explicit Expander(const std::map<std::string, const Catalogue*>& catalogues)
        : catalogues_(catalogues) {}

    // Appends the permissions that `text` stands for, in order, skipping ones already granted.
    std::expected<void, std::string> expand(std::string_view text, std::string_view own_catalogue) {
        auto reference = parse_reference(text, own_catalogue);
        if (!reference) {
            return std::unexpected(reference.error());
        }
        const auto catalogue = catalogues_.find(reference->catalogue);
        if (catalogue == catalogues_.end()) {
            return std::unexpected("permission reference `" + std::string(text) +
                                   "` names an unknown catalogue `" + reference->catalogue + "`");
        }
        if (catalogue->second->permissions.contains(reference->name)) {
            // A repeated permission is no error, since sets may overlap. Its first appearance
            // fixes its place in the order.
            if (granted_set_.insert(*reference).second) {
                granted_.push_back(*reference);
            }
            return {};
        }
        const auto set = catalogue->second->sets.find(reference->name);
        if (set == catalogue->second->sets.end()) {
            return std::unexpected("permission reference `" + std::string(text) +
                                   "` names nothing in catalogue `" + reference->catalogue + "`");
        }
        // Holds only the sets on the current path. If `a` contains `b` and `b` contains `a`, the
        // stack is [a, b] when `a` comes up again, and the recursion ends here instead of running
        // on forever. Two separate branches may still share a set.
        if (std::ranges::find(open_sets_, *reference) != open_sets_.end()) {
            return std::unexpected("permission set `" + display(*reference) + "` contains itself");
        }
        open_sets_.push_back(*reference);
        for (const std::string& member : set->second) {
            // A bare member name belongs to the catalogue that defines the set, not to the one
            // that referred to it, so that catalogue is handed down.
            if (auto expanded = expand(member, reference->catalogue); !expanded) {
                return expanded;
            }
        }
        open_sets_.pop_back();
        return {};
    }

    const std::vector<Reference>& granted() const { return granted_; }

private:
    const std::map<std::string, const Catalogue*>& catalogues_;
    std::vector<Reference> granted_;
    // Same content as `granted_`, kept for lookup, while the vector keeps the order.
    std::set<Reference> granted_set_;
    std::vector<Reference> open_sets_;
};

// Builds one entry per call context, alike except for the remote pattern, which is empty for local
// pages. A local capability with two remote patterns gives three entries, all sharing the same
// scope id.
std::vector<acl::ResolvedGrant> grants_for(const Capability& capability,
                                           std::optional<std::uint64_t> scope_id) {
    std::vector<acl::ResolvedGrant> grants;
    auto grant = [&](std::optional<std::string> remote) {
        grants.push_back({.remote_pattern = std::move(remote),
                          .window_patterns = capability.windows,
                          .webview_patterns = capability.webviews,
                          .scope_id = scope_id});
    };
    if (capability.local) {
        grant(std::nullopt);
    }
    for (const std::string& pattern : capability.remote) {
        grant(pattern);
    }
    return grants;
}

// Turns each value into compact JSON text. Strings keep their quotes, so the text "1" and the
// number 1 stay distinct.
std::vector<std::string> dumped(const std::vector<nlohmann::json>& values) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const nlohmann::json& value : values) {
        texts.push_back(value.dump());
    }
    return texts;
}

void append(std::vector<std::string>& into, std::vector<std::string> values) {
    into.insert(into.end(), std::make_move_iterator(values.begin()),
                std::make_move_iterator(values.end()));
}

} // namespace

std::string catalogue_service(const std::string& catalogue) {
    if (catalogue.starts_with(core_prefix)) {
        return catalogue.substr(core_prefix.size());
    }
    return catalogue;
}

std::expected<acl::ResolvedTables, std::string>
resolve_tables(const Capability& capability, const std::vector<Catalogue>& catalogues) {
    // Without a page origin grants_for returns nothing, and granted commands would get rows with
    // no entries.
    if (!capability.local && capability.remote.empty()) {
        return std::unexpected(std::string("capability admits neither local nor remote pages"));
    }
    if (capability.windows.empty() && capability.webviews.empty()) {
        return std::unexpected(std::string("capability names no window or web-view label"));
    }
    std::map<std::string, const Catalogue*> by_name;
    for (const Catalogue& catalogue : catalogues) {
        // emplace keeps the first catalogue and ignores a second of the same name, so the clash
        // has to be caught here.
        if (!by_name.emplace(catalogue.name, &catalogue).second) {
            return std::unexpected("catalogue `" + catalogue.name + "` is given twice");
        }
    }
    Expander expander(by_name);
    for (const std::string& reference : capability.permissions) {
        // The empty catalogue makes a bare name an error: a capability belongs to no catalogue
        // that could complete it.
        if (auto expanded = expander.expand(reference, {}); !expanded) {
            return std::unexpected(expanded.error());
        }
    }

    acl::ResolvedTables tables;
    tables.check_application_commands = capability.check_application_commands;
    std::uint64_t next_scope_id = 1;
    for (const Reference& reference : expander.granted()) {
        // Neither lookup can fail, because Expander records only references it has found in this
        // index.
        const Permission& permission =
            by_name.at(reference.catalogue)->permissions.at(reference.name);
        const std::string service = catalogue_service(reference.catalogue);
        const bool has_commands =
            !permission.allow_commands.empty() || !permission.deny_commands.empty();
        std::optional<std::uint64_t> scope_id;
        // Only a permission with both commands and a scope uses up an id. If the first and third
        // granted permissions are of that kind and the second has a scope alone, the ids are 1 and
        // 2, and the second adds its values to its service's scope.
        if (permission.scope && has_commands) {
            scope_id = next_scope_id++;
            tables.command_scopes[*scope_id] = {.allow = dumped(permission.scope->allow),
                                                .deny = dumped(permission.scope->deny)};
        } else if (permission.scope) {
            // Created on first use and then extended, so values from several permissions add up.
            // Catalogues `core:window` and `window` would share one scope, as both give the
            // service `window`.
            acl::ResolvedScope& scope = tables.service_scopes[service];
            append(scope.allow, dumped(permission.scope->allow));
            append(scope.deny, dumped(permission.scope->deny));
        }
        const std::string prefix = "plugin:" + service + "|";
        const auto grants = grants_for(capability, scope_id);
        // The pairs hold pointers, so one loop body fills either table in place without copying
        // it.
        for (const auto& [commands, table] :
             {std::pair{&permission.allow_commands, &tables.allowed},
              std::pair{&permission.deny_commands, &tables.denied}}) {
            for (const std::string& command : *commands) {
                // Entries are appended: a command named by two permissions keeps the grants of
                // both, each with its own scope id.
                auto& entries = (*table)[prefix + command];
                entries.insert(entries.end(), grants.begin(), grants.end());
            }
        }
    }
    return tables;
}

} // namespace zorvia::tools::acl_tables
