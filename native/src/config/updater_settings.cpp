/*
 * Turns the updater's JSON entry into typed settings, or stops at the first problem and returns
 * its error text. The endpoints are read first, then the key, the flags and the Windows block; the
 * transport rule comes last because it needs both the endpoints and a flag. Members that may be
 * spelled two ways are looked up through one helper, which tells an absent member (a null pointer)
 * from one given twice (an error). Unknown members are ignored.
 */
#include "config/updater_settings.hpp"

#include "core/command_args.hpp"
#include "web/url.hpp"

namespace zorvia::config {
namespace {

using Json = nlohmann::json;

// Finds a member under its camel-case name or its kebab-case alternative; both at once is an
// error, as a key may only be given once.
std::expected<const Json*, std::string> member(const Json& object, std::string_view name,
                                               std::string_view alternative = {}) {
    // An empty alternative means there is no second spelling, and `second` then counts as not
    // found.
    const auto first = object.find(name);
    const auto second = alternative.empty() ? object.end() : object.find(alternative);
    if (first != object.end() && second != object.end()) {
        return std::unexpected("duplicate field `" + std::string(name) + "`");
    }
    if (first != object.end()) {
        return &*first;
    }
    // The pointer leads into `object`, so it is good only while that JSON value lives and is not
    // changed.
    return second != object.end() ? &*second : nullptr;
}

std::expected<bool, std::string> read_flag(const Json& object, std::string_view name,
                                           std::string_view alternative) {
    auto found = member(object, name, alternative);
    if (!found) {
        return std::unexpected(found.error());
    }
    // A null pointer means the member is absent, which reads as false. A member that is present
    // with the JSON value null gives a valid pointer and fails the type check below.
    if (*found == nullptr) {
        return false;
    }
    if (!(*found)->is_boolean()) {
        return std::unexpected(core::type_mismatch(**found, "a boolean"));
    }
    return (*found)->get<bool>();
}

// All or nothing: a single item that is not a string fails the whole list. An empty array gives an
// empty list.
std::expected<std::vector<std::string>, std::string> read_strings(const Json& value) {
    if (!value.is_array()) {
        return std::unexpected(core::type_mismatch(value, "a sequence"));
    }
    std::vector<std::string> strings;
    for (const auto& item : value) {
        if (!item.is_string()) {
            return std::unexpected(core::type_mismatch(item, "a string"));
        }
        strings.push_back(item.get<std::string>());
    }
    return strings;
}

std::expected<WindowsInstallerSettings, std::string> read_windows(const Json& value) {
    if (!value.is_object()) {
        return std::unexpected(core::type_mismatch(value, "struct WindowsConfig"));
    }
    WindowsInstallerSettings windows;
    auto mode = member(value, "installMode", "install-mode");
    if (!mode) {
        return std::unexpected(mode.error());
    }
    // Without the member the mode stays at the struct's default, Passive.
    if (*mode != nullptr) {
        const Json& text = **mode;
        if (text == "basicUi") {
            windows.install_mode = WindowsInstallMode::BasicUi;
        } else if (text == "quiet") {
            windows.install_mode = WindowsInstallMode::Quiet;
        } else if (text == "passive") {
            windows.install_mode = WindowsInstallMode::Passive;
        } else {
            // A value that is not a string equals none of the three names and ends here too, so
            // the number 5 gives "unknown variant 5". dump() keeps the quotes around a string.
            return std::unexpected("unknown variant " + text.dump() +
                                   ", expected one of `basicUi`, `quiet`, `passive`");
        }
    }
    auto args = member(value, "installerArgs", "installer-args");
    if (!args) {
        return std::unexpected(args.error());
    }
    if (*args != nullptr) {
        auto strings = read_strings(**args);
        if (!strings) {
            return std::unexpected(strings.error());
        }
        windows.installer_args = std::move(*strings);
    }
    return windows;
}

} // namespace

std::expected<UpdaterSettings, std::string> UpdaterSettings::from_json(const Json& value) {
    if (!value.is_object()) {
        return std::unexpected(core::type_mismatch(value, "struct Config"));
    }
    UpdaterSettings settings;

    // The endpoints may be left out, which gives an empty list; a single address that does not
    // parse fails the whole entry.
    if (const auto endpoints = value.find("endpoints"); endpoints != value.end()) {
        auto texts = read_strings(*endpoints);
        if (!texts) {
            return std::unexpected(texts.error());
        }
        for (const auto& text : *texts) {
            auto url = web::Url::parse(text);
            if (!url) {
                return std::unexpected(url.error());
            }
            // The serialised form is stored, so the "https:" test at the end looks at this text
            // and not at the one in the settings.
            settings.endpoints.push_back(url->href());
        }
    }

    // The key is the one required member. Only its type is checked here; whether the text is a
    // usable key is not tested.
    const auto pubkey = value.find("pubkey");
    if (pubkey == value.end()) {
        return std::unexpected(std::string("missing field `pubkey`"));
    }
    if (!pubkey->is_string()) {
        return std::unexpected(core::type_mismatch(*pubkey, "a string"));
    }
    settings.pubkey = pubkey->get<std::string>();

    // Ties each flag's two spellings to the field it fills, so that one loop reads them all. The
    // targets point into the local `settings`, which outlives the loop.
    struct Flag {
        bool* target;
        std::string_view name;
        std::string_view alternative;
    };
    for (const Flag& flag : {
             Flag{&settings.dangerous_insecure_transport_protocol,
                  "dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"},
             Flag{&settings.dangerous_accept_invalid_certs, "dangerousAcceptInvalidCerts",
                  "dangerous-accept-invalid-certs"},
             Flag{&settings.dangerous_accept_invalid_hostnames, "dangerousAcceptInvalidHostnames",
                  "dangerous-accept-invalid-hostnames"},
         }) {
        auto read = read_flag(value, flag.name, flag.alternative);
        if (!read) {
            return std::unexpected(read.error());
        }
        *flag.target = *read;
    }

    // An empty object is enough to set the option, giving Passive and no installer arguments;
    // without the member it stays nullopt. A JSON null is an error, since it is not an object.
    if (const auto windows = value.find("windows"); windows != value.end()) {
        auto read = read_windows(*windows);
        if (!read) {
            return std::unexpected(read.error());
        }
        settings.windows = std::move(*read);
    }

    if (!settings.dangerous_insecure_transport_protocol) {
        for (const auto& endpoint : settings.endpoints) {
            if (!endpoint.starts_with("https:")) {
                return std::unexpected(std::string(
                    "The configured updater endpoint must use a secure protocol like `https`."));
            }
        }
    }
    return settings;
}

} // namespace zorvia::config
