/*
 * Turns a command's "options" argument into an OpenOptions; a missing or null argument gives a
 * default one. Members are first gathered as pointers into the given JSON, then check_types tests
 * them all, and only then are they converted, so the typed reads at the end rely on that order.
 * The first problem found is returned as text and nothing is applied.
 */
#include "services/store/open_options.hpp"

#include <cstdint>
#include <limits>

#include "services/store/settings_format.hpp"

namespace zorvia::services::store {
namespace {

constexpr std::string_view options_key = "options";

// A delay longer than a century is no different from one of a century, and stays clear of
// overflow in the clocks.
constexpr std::uint64_t longest_delay_ms = 100ULL * 366 * 24 * 60 * 60 * 1000;

// Null means not given. The pointers lead into the command's arguments, so they are valid only as
// long as those are.
struct RawOptions {
    const nlohmann::json* defaults = nullptr;
    const nlohmann::json* auto_save = nullptr;
    const nlohmann::json* serialize_name = nullptr;
    const nlohmann::json* deserialize_name = nullptr;
    const nlohmann::json* create_new = nullptr;
    const nlohmann::json* override_defaults = nullptr;
};

// A member that is absent or null counts as not given.
const nlohmann::json* member(const nlohmann::json& options, std::string_view name) {
    const auto found = options.find(name);
    return found == options.end() || found->is_null() ? nullptr : &*found;
}

// Appends the member's name to the mismatch text, so a wrong flag ends with: in "createNew".
std::string wrong_member(std::string_view name, const nlohmann::json& value,
                         std::string_view expected) {
    return core::type_mismatch(value, expected) + " in \"" + std::string(name) + "\"";
}

// nlohmann-json keeps signed and unsigned integers as separate kinds, so a 5 stored as signed
// needs the second test. A float such as 5.0 passes neither and is refused.
bool is_non_negative_integer(const nlohmann::json& value) {
    return value.is_number_unsigned() ||
           (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// Stops at the first mismatch, in the order defaults, autoSave, function names, flags; with
// several wrong members only the earliest is reported.
std::expected<void, std::string> check_types(const RawOptions& raw) {
    if (raw.defaults != nullptr) {
        if (!raw.defaults->is_object()) {
            return std::unexpected(wrong_member("defaults", *raw.defaults, "a map"));
        }
        for (const auto& [key, value] : raw.defaults->items()) {
            // Refused at opening, with the key named, rather than left to surface when the store
            // is written.
            if (exceeds_nesting(value, 1)) {
                return std::unexpected("the default of \"" + key + "\" nests arrays and objects " +
                                       std::to_string(max_nesting) +
                                       " levels deep or more, which a settings file cannot hold");
            }
        }
    }
    if (raw.auto_save != nullptr && !raw.auto_save->is_boolean() &&
        !is_non_negative_integer(*raw.auto_save)) {
        return std::unexpected(
            wrong_member("autoSave", *raw.auto_save, "a boolean or a non-negative integer"));
    }
    const std::pair<std::string_view, const nlohmann::json*> texts[] = {
        {"serializeFnName", raw.serialize_name}, {"deserializeFnName", raw.deserialize_name}};
    for (const auto& [name, value] : texts) {
        if (value != nullptr && !value->is_string()) {
            return std::unexpected(wrong_member(name, *value, "a string"));
        }
    }
    const std::pair<std::string_view, const nlohmann::json*> flags[] = {
        {"createNew", raw.create_new}, {"overrideDefaults", raw.override_defaults}};
    for (const auto& [name, value] : flags) {
        if (value != nullptr && !value->is_boolean()) {
            return std::unexpected(wrong_member(name, *value, "a boolean"));
        }
    }
    return {};
}

} // namespace

std::expected<OpenOptions, std::string> read_open_options(const core::CommandArgs& args,
                                                          const NamedFormats& formats) {
    OpenOptions options;
    const nlohmann::json* given = args.find(options_key);
    if (given == nullptr || given->is_null()) {
        return options;
    }
    if (!given->is_object()) {
        return std::unexpected(
            args.error(options_key, core::type_mismatch(*given, "a map of store options")));
    }
    const RawOptions raw{
        .defaults = member(*given, "defaults"),
        .auto_save = member(*given, "autoSave"),
        .serialize_name = member(*given, "serializeFnName"),
        .deserialize_name = member(*given, "deserializeFnName"),
        .create_new = member(*given, "createNew"),
        .override_defaults = member(*given, "overrideDefaults"),
    };
    if (auto typed = check_types(raw); !typed) {
        return std::unexpected(args.error(options_key, typed.error()));
    }

    if (raw.defaults != nullptr) {
        options.defaults = raw.defaults->get<Entries>();
    }
    if (raw.auto_save != nullptr) {
        if (raw.auto_save->is_boolean()) {
            if (!raw.auto_save->get<bool>()) {
                // False turns auto-save off by clearing the delay, while true keeps the one
                // OpenOptions starts with. A number 0 is not the same as false: it sets a delay of
                // zero.
                options.auto_save_delay.reset();
            }
        } else {
            // Clamped while still unsigned, since the largest 64-bit values would not fit the
            // signed cast below. The cap is 3,162,240,000,000 ms, so 500 stays 500 and anything
            // above the cap becomes the cap.
            const std::uint64_t delay =
                std::min(raw.auto_save->get<std::uint64_t>(), longest_delay_ms);
            options.auto_save_delay = std::chrono::milliseconds(static_cast<std::int64_t>(delay));
        }
    }
    if (raw.serialize_name != nullptr) {
        const auto& name = raw.serialize_name->get_ref<const std::string&>();
        const auto found = formats.serializers.find(name);
        // An unknown name fails the whole call instead of falling back to the default format,
        // which could misread or rewrite the file. This text is returned as it is, without the
        // argument error wrapping used above.
        if (found == formats.serializers.end()) {
            return std::unexpected("Serialize Function \"" + name + "\" not found");
        }
        options.format.serialize = found->second;
    }
    if (raw.deserialize_name != nullptr) {
        const auto& name = raw.deserialize_name->get_ref<const std::string&>();
        const auto found = formats.deserializers.find(name);
        if (found == formats.deserializers.end()) {
            return std::unexpected("Deserialize Function \"" + name + "\" not found");
        }
        // The two directions are set independently: naming only one function leaves the other at
        // its default.
        options.format.deserialize = found->second;
    }
    // Absent or null means false here, whatever OpenOptions starts with; the null test must come
    // first because get would dereference the pointer.
    options.create_new = raw.create_new != nullptr && raw.create_new->get<bool>();
    options.override_defaults =
        raw.override_defaults != nullptr && raw.override_defaults->get<bool>();
    return options;
}

} // namespace zorvia::services::store
