/*
 * Decides whether a page may open a URL, optionally with a named application. JSON scope entries
 * become typed ones through `convert_url_scope_entry`, which `check_open_url` hands to the
 * authority for both the command scopes and the "opener" service scope. The two results are then
 * weighed together: a matching deny entry from either side refuses, and without a matching allow
 * entry the answer is also a refusal. A conversion error from either scope ends the check with
 * that error, so a malformed entry is never skipped.
 */
#include "acl/open_url_scope.hpp"

#include <algorithm>

namespace zorvia::acl {
namespace {

constexpr std::string_view opener_service = "opener";

// The `replace` handler makes `dump` substitute invalid UTF-8 instead of throwing, so building the
// error text can't itself fail on a badly encoded entry.
std::string shape_error(const nlohmann::json& value) {
    return "invalid opener scope entry " +
           value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           ": expected an object with a `url` or a `path` text";
}

// A missing `app` and a null one both give the default rule, `true` gives Any and `false` gives
// None. A number, array or object is an error.
std::expected<OpenWithRule, std::string> convert_open_with(const nlohmann::json& entry) {
    const auto app = entry.find("app");
    if (app == entry.end() || app->is_null()) {
        return OpenWithRule{};
    }
    if (app->is_boolean()) {
        return OpenWithRule{.kind = app->get<bool>() ? OpenWithRule::Kind::Any
                                                     : OpenWithRule::Kind::None,
                            .name = {}};
    }
    if (app->is_string()) {
        return OpenWithRule{.kind = OpenWithRule::Kind::Named, .name = app->get<std::string>()};
    }
    return std::unexpected("invalid opener scope entry " +
                           entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                           ": `app` must be null, a boolean or a text");
}

bool any_matches(const std::vector<UrlScopeEntry>& entries, std::string_view url,
                 std::optional<std::string_view> app) {
    return std::ranges::any_of(entries,
                               [&](const UrlScopeEntry& entry) { return entry.matches(url, app); });
}

} // namespace

// For Named, an absent application is refused and the comparison is exact, so a rule for "firefox"
// admits neither "Firefox" nor a call that names none.
bool OpenWithRule::admits(std::optional<std::string_view> app) const {
    switch (kind) {
    case Kind::Default:
        return !app;
    case Kind::Any:
        return true;
    case Kind::None:
        return false;
    case Kind::Named:
        return app && *app == name;
    }
    return false;
}

// The application rule narrows deny entries just as it narrows allow entries, since both lists are
// tested through here.
bool UrlScopeEntry::matches(std::string_view url_text, std::optional<std::string_view> app) const {
    return url && url->matches(url_text) && open_with.admits(app);
}

std::expected<UrlScopeEntry, std::string> convert_url_scope_entry(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::unexpected(shape_error(value));
    }
    // Checked before the shape, so a bad `app` is reported even when `url` and `path` are missing
    // too.
    auto open_with = convert_open_with(value);
    if (!open_with) {
        return std::unexpected(std::move(open_with.error()));
    }
    // When both keys hold texts, `url` wins and `path` is ignored; a `url` that isn't a text falls
    // through to `path`.
    if (const auto url = value.find("url"); url != value.end() && url->is_string()) {
        auto pattern = web::WildcardPattern::compile(url->get_ref<const std::string&>());
        if (!pattern) {
            return std::unexpected(std::move(pattern.error()));
        }
        return UrlScopeEntry{
            .url = std::move(*pattern), .path = {}, .open_with = std::move(*open_with)};
    }
    if (const auto path = value.find("path"); path != value.end() && path->is_string()) {
        return UrlScopeEntry{.url = std::nullopt,
                             .path = path->get<std::string>(),
                             .open_with = std::move(*open_with)};
    }
    return std::unexpected(shape_error(value));
}

std::expected<void, std::string> check_open_url(const AccessGate& authority,
                                                std::span<const GrantEntry* const> grants,
                                                std::string_view url,
                                                std::optional<std::string_view> app) {
    const auto command = authority.command_scopes(grants, convert_url_scope_entry);
    if (!command) {
        return std::unexpected(command.error());
    }
    const auto service = authority.service_scope(opener_service, convert_url_scope_entry);
    if (!service) {
        return std::unexpected(service.error());
    }
    const ScopeLists<UrlScopeEntry>& scope = **service;
    const bool denied = any_matches(command->deny, url, app) || any_matches(scope.deny, url, app);
    const bool allowed =
        any_matches(command->allow, url, app) || any_matches(scope.allow, url, app);
    if (denied || !allowed) {
        std::string refusal = "Not allowed to open url " + std::string(url);
        if (app) {
            refusal += " with " + std::string(*app);
        }
        return std::unexpected(std::move(refusal));
    }
    return {};
}

} // namespace zorvia::acl
