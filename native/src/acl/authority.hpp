#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

#include "acl/access_gate.hpp"
#include "acl/access_tables.hpp"
#include "acl/origin_facts.hpp"

namespace zorvia::acl {

// Decides for every page call whether it may run, from tables fixed at start, and keeps the
// services' converted scopes. Resolving reads the read-only tables and the origin facts of the
// calling page (kept per URL under their own reader-writer lock); the kept conversions are
// guarded by the authority's lock.
class Authority final : public AccessGate {
public:
    Authority(AccessTables tables, std::string app_scheme, std::string app_host);

    // Local for any page of the app-private origin (port and path are not compared); Remote
    // otherwise, an unparsable URL included.
    CallerOrigin classify(std::string_view page_url) const override;

    // The admitting grant entries in table order, or a refusal. Compiles nothing.
    AccessVerdict resolve(std::string_view command, std::string_view window_label,
                          std::string_view webview_label,
                          const CallerOrigin& origin) const override;

    const AccessTables& tables() const { return tables_; }

protected:
    std::expected<ErasedLists, std::string>
    converted_service_scope(std::string_view service, std::type_index entry_type,
                            const ErasedConversion& convert) const override;
    std::expected<std::vector<ErasedLists>, std::string>
    converted_command_scopes(std::span<const GrantEntry* const> grants, std::type_index entry_type,
                             const ErasedConversion& convert) const override;

private:
    using Conversion = std::expected<ErasedLists, std::string>;

    AccessTables tables_;
    OriginFactsCache origins_;

    mutable std::mutex lock_;
    mutable std::map<std::pair<std::string, std::type_index>, Conversion> service_conversions_;
    mutable std::map<std::pair<std::uint64_t, std::type_index>, Conversion> command_conversions_;
};

} // namespace zorvia::acl
