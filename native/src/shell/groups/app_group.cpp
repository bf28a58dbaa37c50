/*
 * Answers a page's questions about the application and keeps its callbacks for application events.
 * setup copies the name, version and identifier from the host; until it has run, identity commands
 * are answered with an error, while the listener commands do not depend on it. handle returns true
 * once it has responded, and false for a command it does not know, with the responder untouched.
 */
#include "shell/groups/app_group.hpp"

#include <array>

#include "config/app_config.hpp"
#include "config/build_settings.hpp"
#include "core/command_args.hpp"

namespace zorvia::shell::groups {
namespace {

using core::CommandArgs;
using nlohmann::json;

struct Registration {
    std::string event;
    std::uint32_t handler = 0;
};

// Stops at the first problem, so a call with a bad event and a bad handler reports only the event.
std::expected<Registration, std::string> read_registration(const CommandArgs& args) {
    auto event = args.required<std::string>("event");
    if (!event) {
        return std::unexpected(event.error());
    }
    // Removal passes through this check too, so a malformed name gives an error there rather than
    // a quiet no-op.
    if (!is_valid_event_name(*event)) {
        return std::unexpected(args.error(
            "event", "an event name is not empty and holds only ASCII letters, digits, `-`, "
                     "`/`, `:` and `_`"));
    }
    const auto handler = args.required<std::uint32_t>("handler");
    if (!handler) {
        return std::unexpected(handler.error());
    }
    return Registration{.event = std::move(*event), .handler = *handler};
}

// A call without a web view gets the empty label, so its registrations are keyed under "".
std::string_view webview_label(const bridge::Invocation& call) {
    return call.webview ? call.webview->label() : std::string_view{};
}

} // namespace

// Matching is exact, so "DEB" is refused. The result views a string literal, not the argument, and
// so may outlive package_type.
std::expected<std::string_view, std::string> installer_name(std::string_view package_type) {
    if (package_type.empty()) {
        return "app";
    }
    constexpr std::array<std::string_view, 5> known = {"deb", "rpm", "appimage", "msi", "nsis"};
    for (const auto name : known) {
        if (name == package_type) {
            return name;
        }
    }
    return std::unexpected("Unknown package type marker: " + std::string(package_type));
}

std::expected<void, std::string> AppGroup::setup(const json* /*settings*/,
                                                 bridge::ServiceHost& host) {
    product_name_ = host.package().name;
    version_ = host.package().version.to_string();
    identifier_ = host.config().identity.identifier;
    set_up_ = true;
    return {};
}

bool AppGroup::handle(bridge::Invocation& call) {
    const std::string& command = call.command;
    const bool answers_identity = command == "name" || command == "version" ||
                                  command == "identifier" || command == "bundle_type" ||
                                  command == "shell_version";
    // This covers shell_version and bundle_type as well, although their values are build constants
    // and not copied by setup.
    if (answers_identity) {
        if (!set_up_) {
            call.responder.respond(command_error("The app group is not set up"));
        } else if (command == "name") {
            call.responder.respond(json(product_name_));
        } else if (command == "version") {
            call.responder.respond(json(version_));
        } else if (command == "identifier") {
            call.responder.respond(json(identifier_));
        } else if (command == "shell_version") {
            call.responder.respond(json(config::build::version));
        } else {
            // An unknown marker does not stop setup; it shows up here, as the error answer to
            // bundle_type.
            const auto installer = installer_name(config::build::package_type);
            call.responder.respond(installer ? CommandResult(json(*installer))
                                             : command_error(installer.error()));
        }
        return true;
    }
    if (command == "register_listener" || command == "remove_listener") {
        const auto registration = read_registration(CommandArgs(call.command, call.args));
        if (!registration) {
            call.responder.respond(command_error(registration.error()));
            return true;
        }
        if (command == "register_listener") {
            listeners_.add(registration->event, webview_label(call), registration->handler);
        } else {
            // The result is dropped on purpose of the contract: removing an unknown registration
            // answers null, just like a successful removal.
            listeners_.remove(registration->event, webview_label(call), registration->handler);
        }
        call.responder.respond(json(nullptr));
        return true;
    }
    return false;
}

std::unique_ptr<bridge::Service> make_app_group() {
    return std::make_unique<AppGroup>();
}

} // namespace zorvia::shell::groups
