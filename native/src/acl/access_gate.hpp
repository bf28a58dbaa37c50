#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "acl/caller_origin.hpp"
#include "acl/scope.hpp"

namespace zorvia::acl {

struct GrantEntry;

// The verdict of the access check for one call: admitted with the admitting grant entries (in
// table order), or refused.
struct AccessVerdict {
    bool admitted = false;
    std::vector<const GrantEntry*> grants;
};

// The entry type of a scope conversion: one JSON value in, std::expected<Entry, std::string> out.
template <class Convert>
using ConvertedEntry = typename std::invoke_result_t<Convert&, const nlohmann::json&>::value_type;

// What the bridge asks before any native code runs for a page call, and what services ask
// about the scopes of the calls admitted to them.
class AccessGate {
public:
    virtual ~AccessGate() = default;
    virtual CallerOrigin classify(std::string_view page_url) const = 0;
    virtual AccessVerdict resolve(std::string_view command, std::string_view window_label,
                                  std::string_view webview_label,
                                  const CallerOrigin& origin) const = 0;

    // The service's scope converted by `convert`; a service without a scope gets two empty
    // lists. The values are converted on first use and the result (or its error) is kept, one
    // conversion per service and entry type. `convert` runs under the authority's lock: it must
    // not call back into the authority.
    template <class Convert>
    std::expected<std::shared_ptr<const ScopeLists<ConvertedEntry<Convert>>>, std::string>
    service_scope(std::string_view service, Convert&& convert) const {
        using Entry = ConvertedEntry<Convert>;
        auto lists = converted_service_scope(service, typeid(Entry), erase<Entry>(convert));
        if (!lists) {
            return std::unexpected(std::move(lists.error()));
        }
        return std::static_pointer_cast<const ScopeLists<Entry>>(std::move(*lists));
    }

    // The command scopes that the admitting grant entries reference, converted and merged in
    // grant order (each scope once). Kept like service scopes.
    template <class Convert>
    std::expected<ScopeLists<ConvertedEntry<Convert>>, std::string>
    command_scopes(std::span<const GrantEntry* const> grants, Convert&& convert) const {
        using Entry = ConvertedEntry<Convert>;
        auto parts = converted_command_scopes(grants, typeid(Entry), erase<Entry>(convert));
        if (!parts) {
            return std::unexpected(std::move(parts.error()));
        }
        ScopeLists<Entry> merged;
        for (const auto& part : *parts) {
            const auto& lists = *std::static_pointer_cast<const ScopeLists<Entry>>(part);
            merged.allow.insert(merged.allow.end(), lists.allow.begin(), lists.allow.end());
            merged.deny.insert(merged.deny.end(), lists.deny.begin(), lists.deny.end());
        }
        return merged;
    }

protected:
    // A ScopeLists<Entry> for the Entry named by the accompanying type index.
    using ErasedLists = std::shared_ptr<const void>;
    using ErasedConversion = std::function<std::expected<ErasedLists, std::string>(const Scope&)>;

    virtual std::expected<ErasedLists, std::string>
    converted_service_scope(std::string_view service, std::type_index entry_type,
                            const ErasedConversion& convert) const = 0;
    virtual std::expected<std::vector<ErasedLists>, std::string>
    converted_command_scopes(std::span<const GrantEntry* const> grants, std::type_index entry_type,
                             const ErasedConversion& convert) const = 0;

private:
    template <class Entry, class Convert>
    static ErasedConversion erase(Convert& convert) {
        return [&convert](const Scope& scope) -> std::expected<ErasedLists, std::string> {
            auto lists = std::make_shared<ScopeLists<Entry>>();
            for (const auto& [values, into] :
                 {std::pair{&scope.allow, &lists->allow}, std::pair{&scope.deny, &lists->deny}}) {
                into->reserve(values->size());
                for (const nlohmann::json& value : *values) {
                    std::expected<Entry, std::string> entry = convert(value);
                    if (!entry) {
                        return std::unexpected(std::move(entry.error()));
                    }
                    into->push_back(std::move(*entry));
                }
            }
            return ErasedLists(std::move(lists));
        };
    }
};

} // namespace zorvia::acl
