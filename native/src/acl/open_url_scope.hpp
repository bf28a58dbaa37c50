#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "acl/access_gate.hpp"
#include "web/wildcard.hpp"

namespace zorvia::acl {

// Which application an opener scope entry lets a page name.
struct OpenWithRule {
    enum class Kind {
        Default, // only when the page names no application
        Any,
        None,
        Named, // only exactly `name`
    };
    Kind kind = Kind::Default;
    std::string name;

    bool admits(std::optional<std::string_view> app) const;
};

// One entry of the link opener's scope: a URL wildcard pattern, or a file path, which never
// matches a URL.
struct UrlScopeEntry {
    std::optional<web::WildcardPattern> url; // absent for a path entry
    std::string path;
    OpenWithRule open_with;

    bool matches(std::string_view url_text, std::optional<std::string_view> app) const;
};

// {"url": text} or {"path": text}, with an optional "app" that is null, a boolean or a text.
// A URL pattern that does not compile fails with the pattern's own error text.
std::expected<UrlScopeEntry, std::string> convert_url_scope_entry(const nlohmann::json& value);

// Whether a page admitted by `grants` may open `url` (with `app`): no deny entry of the
// command scopes and the "opener" service scope matches, and an allow entry does.
std::expected<void, std::string> check_open_url(const AccessGate& authority,
                                                std::span<const GrantEntry* const> grants,
                                                std::string_view url,
                                                std::optional<std::string_view> app);

} // namespace zorvia::acl
