/*
 * Turns JSON documents into Catalogue and Capability values and rejects data of an unexpected
 * shape. Objects with a fixed set of members first pass a check of their member names; small typed
 * readers then fetch the members and treat an absent one as empty or false. Errors travel back as
 * text that names the place, and the first one reported ends the parse. In a catalogue the
 * permissions are read before the sets, because set names are checked against them.
 */
#include "acl_tables/catalogue.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace zorvia::tools::acl_tables {
namespace {

using Json = nlohmann::json;

// Fails unless `object` is a JSON object whose members are all in `known`. Absent members are not
// reported, so a required one needs its own check. It has to run before the members are looked up:
// `find` on a JSON value that is not an object returns end(), so a number or a list would
// otherwise read as an object with everything left out.
std::expected<void, std::string> only_members(const Json& object, std::string_view where,
                                              std::initializer_list<std::string_view> known) {
    if (!object.is_object()) {
        return std::unexpected(std::string(where) + ": expected an object");
    }
    for (const auto& [key, value] : object.items()) {
        if (std::ranges::find(known, key) == known.end()) {
            return std::unexpected(std::string(where) + ": unknown member `" + key + "`");
        }
    }
    return {};
}

// Reads a list of strings, keeping order and duplicates. An absent member gives an empty list,
// which the caller cannot tell from a list written as empty; null or a single string is an error,
// since neither is an array.
std::expected<std::vector<std::string>, std::string>
text_list(const Json& object, std::string_view key, std::string_view where) {
    std::vector<std::string> texts;
    const auto found = object.find(key);
    if (found == object.end()) {
        return texts;
    }
    if (!found->is_array()) {
        return std::unexpected(std::string(where) + ": `" + std::string(key) +
                               "` must be a list of texts");
    }
    for (const Json& item : *found) {
        if (!item.is_string()) {
            return std::unexpected(std::string(where) + ": `" + std::string(key) +
                                   "` must be a list of texts");
        }
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

// Works like text_list but copies the elements whatever their JSON kind, because scope values are
// carried along without being interpreted here.
std::expected<std::vector<Json>, std::string> value_list(const Json& object, std::string_view key,
                                                         std::string_view where) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::vector<Json>{};
    }
    if (!found->is_array()) {
        return std::unexpected(std::string(where) + ": `" + std::string(key) + "` must be a list");
    }
    return std::vector<Json>(found->begin(), found->end());
}

// An absent flag is false, so a document has to switch it on explicitly. Only a JSON boolean is
// accepted: 1 and "true" are errors.
std::expected<bool, std::string> flag(const Json& object, std::string_view key,
                                      std::string_view where) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return false;
    }
    if (!found->is_boolean()) {
        return std::unexpected(std::string(where) + ": `" + std::string(key) +
                               "` must be true or false");
    }
    return found->get<bool>();
}

// Both parts are optional and independent: `{}` gives a permission with no commands and no scope.
// The `description` member is accepted, but its value is not read.
std::expected<Permission, std::string> parse_permission(const Json& document,
                                                        const std::string& where) {
    if (auto known = only_members(document, where, {"description", "commands", "scope"}); !known) {
        return std::unexpected(known.error());
    }
    Permission permission;
    if (const auto commands = document.find("commands"); commands != document.end()) {
        const std::string inner = where + " commands";
        if (auto known = only_members(*commands, inner, {"allow", "deny"}); !known) {
            return std::unexpected(known.error());
        }
        auto allow = text_list(*commands, "allow", inner);
        auto deny = text_list(*commands, "deny", inner);
        // Both lists have been read by now; if both are wrong, the error of `allow` is the one
        // reported.
        if (!allow || !deny) {
            return std::unexpected(!allow ? allow.error() : deny.error());
        }
        permission.allow_commands = std::move(*allow);
        permission.deny_commands = std::move(*deny);
    }
    if (const auto scope = document.find("scope"); scope != document.end()) {
        const std::string inner = where + " scope";
        if (auto known = only_members(*scope, inner, {"allow", "deny"}); !known) {
            return std::unexpected(known.error());
        }
        auto allow = value_list(*scope, "allow", inner);
        auto deny = value_list(*scope, "deny", inner);
        if (!allow || !deny) {
            return std::unexpected(!allow ? allow.error() : deny.error());
        }
        // Set whenever the `scope` member is present, even as `{}`. resolve_tables tests the
        // optional and not the lists, so an empty scope still counts as a scope there.
        permission.scope = ScopeValues{.allow = std::move(*allow), .deny = std::move(*deny)};
    }
    return permission;
}

} // namespace

std::expected<Catalogue, std::string> parse_catalogue(const Json& document) {
    if (auto known = only_members(document, "catalogue", {"catalogue", "permissions", "sets"});
        !known) {
        return std::unexpected(known.error());
    }
    const auto name = document.find("catalogue");
    // The order of the tests matters: get_ref throws on a value that is not a string, so the kind
    // is tested first. An empty name is refused; parse_reference also relies on an empty catalogue
    // name meaning that there is none.
    if (name == document.end() || !name->is_string() ||
        name->get_ref<const std::string&>().empty()) {
        return std::unexpected(std::string("catalogue: `catalogue` must name it"));
    }
    Catalogue catalogue;
    catalogue.name = name->get<std::string>();
    const std::string where = "catalogue " + catalogue.name;
    if (const auto permissions = document.find("permissions"); permissions != document.end()) {
        if (!permissions->is_object()) {
            return std::unexpected(where + ": `permissions` must be an object");
        }
        const std::string permission_where = where + " permission ";
        for (const auto& [identifier, body] : permissions->items()) {
            auto permission = parse_permission(body, permission_where + identifier);
            if (!permission) {
                return std::unexpected(permission.error());
            }
            catalogue.permissions.emplace(identifier, std::move(*permission));
        }
    }
    if (const auto sets = document.find("sets"); sets != document.end()) {
        if (!sets->is_object()) {
            return std::unexpected(where + ": `sets` must be an object");
        }
        for (const auto& [set_name, members] : sets->items()) {
            // Expander looks for a name among the permissions first, so a set with the same name
            // could never be reached.
            if (catalogue.permissions.contains(set_name)) {
                return std::unexpected(std::string(where).append(": `").append(set_name).append(
                    "` is both a permission and a set"));
            }
            // Looks the member up again by name so that text_list does the checking. The
            // references are stored unresolved, since they may point into catalogues that are
            // parsed later.
            auto references = text_list(*sets, set_name, where + " set");
            if (!references) {
                return std::unexpected(references.error());
            }
            catalogue.sets.emplace(set_name, std::move(*references));
        }
    }
    return catalogue;
}

// Every member is optional, so `{}` parses into empty lists and false flags. Whether such a
// capability can be used is decided by resolve_tables, which demands a page origin and a label.
std::expected<Capability, std::string> parse_capability(const Json& document) {
    constexpr std::string_view where = "capability";
    if (auto known = only_members(document, where,
                                  {"windows", "webviews", "local", "remote", "permissions",
                                   "check_application_commands"});
        !known) {
        return std::unexpected(known.error());
    }
    Capability capability;
    auto windows = text_list(document, "windows", where);
    auto webviews = text_list(document, "webviews", where);
    auto remote = text_list(document, "remote", where);
    auto permissions = text_list(document, "permissions", where);
    auto local = flag(document, "local", where);
    auto checked = flag(document, "check_application_commands", where);
    // Goes through pointers to avoid copying the results. With several bad lists, the first in
    // this order is reported; the flags have another type and are tested separately below.
    for (const auto* failed : {&windows, &webviews, &remote, &permissions}) {
        if (!*failed) {
            return std::unexpected(failed->error());
        }
    }
    if (!local || !checked) {
        return std::unexpected(!local ? local.error() : checked.error());
    }
    capability.windows = std::move(*windows);
    capability.webviews = std::move(*webviews);
    capability.remote = std::move(*remote);
    capability.permissions = std::move(*permissions);
    capability.local = *local;
    capability.check_application_commands = *checked;
    return capability;
}

} // namespace zorvia::tools::acl_tables
