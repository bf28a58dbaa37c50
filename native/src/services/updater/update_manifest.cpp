/*
 * Turns a feed's JSON value into a manifest field by field and stops at the first fault, so the
 * order of the reads decides which message a page sees: version, notes, date, then packages. Small
 * readers hand back either a value or a finished message, which callers pass up unchanged or, for
 * a date that does not parse, with the field's name in front. A `platforms` object selects the map
 * form; when it is absent or null, the same url and signature reader is applied to the top-level
 * object.
 */
#include "services/updater/update_manifest.hpp"

#include "web/url.hpp"

namespace zorvia::services::updater {
namespace {

using json = nlohmann::ordered_json;

// What a value is, in the words of a JSON reader's type error.
std::string described(const json& value) {
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "boolean `" + value.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case json::value_t::string:
        // dump already puts the text in double quotes and escapes it, so no backticks are added.
        return "string " + value.dump();
    case json::value_t::array:
        return "sequence";
    default:
        return "map";
    }
}

// For a `notes` member holding 5 this gives: invalid type: integer `5`, expected a string.
std::string invalid_type(const json& value, std::string_view expected) {
    return "invalid type: " + described(value) + ", expected " + std::string(expected);
}

// A member that may be absent or null; present, it must be a text.
std::expected<std::optional<std::string>, std::string> optional_text(const json& object,
                                                                     std::string_view name) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        return std::unexpected(invalid_type(*found, "a string"));
    }
    return found->get<std::string>();
}

// A text member that must be there; `missing` is the refusal when it is not.
std::expected<std::string, std::string> required_text(const json& object, std::string_view name,
                                                      const std::string& missing) {
    auto text = optional_text(object, name);
    if (!text) {
        return std::unexpected(text.error());
    }
    // Absent and null look the same here, so a null `url` is refused as missing, not as a wrong
    // type.
    if (!*text) {
        return std::unexpected(missing);
    }
    return std::move(**text);
}

// The url first, then the signature, each refused with `missing(name)` when absent.
template <typename Missing>
std::expected<PlatformEntry, std::string> read_entry(const json& object, Missing missing) {
    // The caller supplies the wording because the map form and the flat form report a missing
    // member differently.
    auto url = required_text(object, "url", missing("url"));
    if (!url) {
        return std::unexpected(url.error());
    }
    if (auto parsed = web::Url::parse(*url); !parsed) {
        return std::unexpected(parsed.error());
    }
    auto signature = required_text(object, "signature", missing("signature"));
    if (!signature) {
        return std::unexpected(signature.error());
    }
    return PlatformEntry{std::move(*url), std::move(*signature)};
}

std::expected<PlatformEntry, std::string> read_platform_entry(const json& value) {
    if (!value.is_object()) {
        return std::unexpected(invalid_type(value, "a platform entry with `url` and `signature`"));
    }
    return read_entry(
        value, [](std::string_view name) { return "missing field `" + std::string(name) + "`"; });
}

// `name` is accepted in place of `version`. Null does not count as absent here, unlike in
// optional_text: a null `version` is refused as a wrong type, and with `name` beside it as a
// duplicate.
std::expected<core::SemVer, std::string> read_version(const json& object) {
    const auto version = object.find("version");
    const auto name = object.find("name");
    if (version != object.end() && name != object.end()) {
        return std::unexpected("duplicate field `version`");
    }
    const auto found = version != object.end() ? version : name;
    if (found == object.end()) {
        return std::unexpected("missing field `version`");
    }
    if (!found->is_string()) {
        return std::unexpected(invalid_type(*found, "a string"));
    }
    std::string_view text = found->get_ref<const std::string&>();
    // Drops every leading v, so `vv1.2.0` becomes `1.2.0`. For a text of nothing but v the search
    // gives npos, which min cuts down to the size, so the parser gets an empty text and
    // remove_prefix does not run past the end.
    text.remove_prefix(std::min(text.find_first_not_of('v'), text.size()));
    return core::SemVer::parse(text);
}

} // namespace

std::expected<UpdateManifest, std::string> read_update_manifest(const json& value) {
    if (!value.is_object()) {
        return std::unexpected(invalid_type(value, "an update manifest object"));
    }
    UpdateManifest manifest;
    auto version = read_version(value);
    if (!version) {
        return std::unexpected(version.error());
    }
    manifest.version = std::move(*version);

    auto notes = optional_text(value, "notes");
    if (!notes) {
        return std::unexpected(notes.error());
    }
    manifest.notes = std::move(*notes);

    auto pub_date = optional_text(value, "pub_date");
    if (!pub_date) {
        return std::unexpected(pub_date.error());
    }
    if (*pub_date) {
        auto time = core::Rfc3339Time::parse(**pub_date);
        if (!time) {
            return std::unexpected("invalid value for `pub_date`: " + time.error());
        }
        manifest.pub_date = *time;
    }

    if (const auto platforms = value.find("platforms");
        platforms != value.end() && !platforms->is_null()) {
        if (!platforms->is_object()) {
            return std::unexpected(invalid_type(*platforms, "a map of platform entries"));
        }
        // Set even when the object is empty, so that a feed listing no platforms stays in the map
        // form and is not read as the flat one.
        manifest.platforms.emplace();
        for (const auto& [key, entry_value] : platforms->items()) {
            // One bad entry refuses the whole manifest, even when it belongs to another platform
            // than this machine's.
            auto entry = read_platform_entry(entry_value);
            if (!entry) {
                return std::unexpected(entry.error());
            }
            manifest.platforms->insert_or_assign(key, std::move(*entry));
        }
        return manifest;
    }

    // The flat form: one entry serves every platform.
    auto flat = read_entry(value, [](std::string_view name) {
        return "the `" + std::string(name) + "` field was not set on the updater response";
    });
    if (!flat) {
        return std::unexpected(flat.error());
    }
    manifest.flat = std::move(*flat);
    return manifest;
}

} // namespace zorvia::services::updater
