/*
 * Decides whether a command call is admitted, from its caller's origin and labels, and supplies
 * the converted scopes that go with it. A page URL is classified as local or remote; resolve then
 * tests the denied entries before the allowed ones and returns the allowed entries that match,
 * whose scope ids later select the command scopes. The tables are only read here, while the maps
 * of kept conversions change under lock_.
 */
#include "acl/authority.hpp"

#include <algorithm>

#include "acl/grant_entry.hpp"

namespace zorvia::acl {
namespace {

bool any_label_matches(const std::vector<std::shared_ptr<const LabelPattern>>& patterns,
                       std::string_view label) {
    return std::ranges::any_of(
        patterns, [&](const auto& pattern) { return pattern->compiled.matches(label); });
}

// One match on either label is enough; an entry with no patterns of either kind matches nothing.
bool labels_match(const GrantEntry& entry, std::string_view window_label,
                  std::string_view webview_label) {
    return any_label_matches(entry.webview_patterns, webview_label) ||
           any_label_matches(entry.window_patterns, window_label);
}

// Matches call contexts against one caller origin, looking its URL up at most once.
class OriginMatcher {
public:
    OriginMatcher(const OriginFactsCache& origins, const CallerOrigin& origin)
        : origins_(origins), origin_(origin) {}

    bool matches(const CallContext& context) {
        // Local entries fit only local callers and remote entries only remote ones, so a mixed
        // pair fails without a URL lookup.
        if (context.is_local() || origin_.is_local()) {
            return context.is_local() && origin_.is_local();
        }
        if (!looked_up_) {
            facts_ = origins_.facts_of(origin_.url);
            looked_up_ = true;
        }
        // The index is the pattern's position in the remote_patterns list that the origins cache
        // was built with.
        return facts_.passes_pattern(context.remote->index);
    }

private:
    const OriginFactsCache& origins_;
    const CallerOrigin& origin_;
    OriginFacts facts_;
    bool looked_up_ = false;
};

// The kept conversion for key, made now under the caller's lock when there is none yet. A
// failed conversion is kept too: the values never change, so neither would the result.
template <class Key>
const std::expected<std::shared_ptr<const void>, std::string>& kept_conversion(
    std::map<std::pair<Key, std::type_index>,
             std::expected<std::shared_ptr<const void>, std::string>>& kept,
    Key key, std::type_index entry_type, const Scope& scope,
    const std::function<std::expected<std::shared_ptr<const void>, std::string>(const Scope&)>&
        convert) {
    // The null pointer only fills a new slot until the conversion below replaces it. The entry
    // type is part of the key, so one scope read as two types has two slots.
    auto [slot, inserted] = kept.try_emplace({std::move(key), entry_type}, nullptr);
    if (inserted) {
        slot->second = convert(scope);
    }
    return slot->second;
}

// A static object, so callers can bind a reference to it just as to a scope in the tables.
const Scope& no_scope() {
    static const Scope empty;
    return empty;
}

} // namespace

// The patterns are read from tables_, since the parameter has been moved from by then; tables_
// must therefore be declared before origins_.
Authority::Authority(AccessTables tables, std::string app_scheme, std::string app_host)
    : tables_(std::move(tables)),
      origins_(std::move(app_scheme), std::move(app_host), tables_.remote_patterns) {}

CallerOrigin Authority::classify(std::string_view page_url) const {
    if (origins_.facts_of(page_url).local) {
        return CallerOrigin::local(std::string(page_url));
    }
    return CallerOrigin::remote(std::string(page_url));
}

AccessVerdict Authority::resolve(std::string_view command, std::string_view window_label,
                                 std::string_view webview_label, const CallerOrigin& origin) const {
    OriginMatcher origin_matcher(origins_, origin);
    // A deny entry refuses by its call context alone, whatever the labels.
    if (const auto denied = tables_.denied.find(command); denied != tables_.denied.end()) {
        for (const GrantEntry& entry : denied->second) {
            if (origin_matcher.matches(entry.context)) {
                // An empty verdict is a refusal, and it comes before any allowed entry is looked
                // at.
                return {};
            }
        }
    }
    const auto allowed = tables_.allowed.find(command);
    if (allowed == tables_.allowed.end()) {
        return {};
    }
    AccessVerdict verdict;
    for (const GrantEntry& entry : allowed->second) {
        // Labels first: they are cheaper than a URL pattern.
        if (labels_match(entry, window_label, webview_label) &&
            origin_matcher.matches(entry.context)) {
            // The search goes on after a match, because each matching entry may bring its own
            // scope. The pointers lead into tables_ and are valid only as long as this object.
            verdict.grants.push_back(&entry);
        }
    }
    verdict.admitted = !verdict.grants.empty();
    return verdict;
}

std::expected<AccessGate::ErasedLists, std::string>
Authority::converted_service_scope(std::string_view service, std::type_index entry_type,
                                   const ErasedConversion& convert) const {
    const auto found = tables_.service_scopes.find(service);
    const Scope& scope = found == tables_.service_scopes.end() ? no_scope() : found->second;
    // Held until the result has been copied out, as kept_conversion returns a reference into the
    // map.
    const std::scoped_lock guard(lock_);
    return kept_conversion(service_conversions_, std::string(service), entry_type, scope, convert);
}

std::expected<std::vector<AccessGate::ErasedLists>, std::string>
Authority::converted_command_scopes(std::span<const GrantEntry* const> grants,
                                    std::type_index entry_type,
                                    const ErasedConversion& convert) const {
    std::vector<std::uint64_t> scope_ids;
    for (const GrantEntry* grant : grants) {
        // Keeps first appearances in order: grants with ids 7, none, 3, 7 give 7, 3, so a shared
        // scope is merged once.
        if (grant->scope_id && std::ranges::find(scope_ids, *grant->scope_id) == scope_ids.end()) {
            scope_ids.push_back(*grant->scope_id);
        }
    }
    std::vector<ErasedLists> parts;
    if (scope_ids.empty()) {
        return parts;
    }
    const std::scoped_lock guard(lock_);
    for (const std::uint64_t id : scope_ids) {
        const auto found = tables_.command_scopes.find(id);
        const Scope& scope = found == tables_.command_scopes.end() ? no_scope() : found->second;
        const auto& converted =
            kept_conversion(command_conversions_, id, entry_type, scope, convert);
        if (!converted) {
            // Conversions finished before the failure stay kept for later calls.
            return std::unexpected(converted.error());
        }
        parts.push_back(*converted);
    }
    return parts;
}

} // namespace zorvia::acl
