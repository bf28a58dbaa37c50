/*
 * Takes a page message from key check to dispatch. A wrong key drops the message, while malformed
 * JSON or a missing command name is answered with an error. The message's parts are then moved
 * into an Invocation, after which answers must go through the call's responder. Names with the
 * service prefix need an admitting verdict and are split for their service; other names go to the
 * router whole.
 */
#include "bridge/call_handler.hpp"

#include "core/json_parse.hpp"

namespace zorvia::bridge {
namespace {

constexpr std::string_view service_prefix = "plugin:";

// Comparison whose time does not depend on where the texts first differ.
bool same_key(std::string_view received, std::string_view expected) {
    // The lengths must match first, because the loop reads `received` at each index of `expected`.
    if (received.size() != expected.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Differing bits pile up and are not cleared by later equal bytes: "abc" against "abd"
        // leaves 7.
        difference |= static_cast<unsigned char>(received[i] ^ expected[i]);
    }
    return difference == 0;
}

// Page-controlled text in a diagnostic line: quoted, escaped and cut, so it cannot forge lines.
std::string quoted_for_log(std::string_view text) {
    constexpr std::size_t shown = 80;
    const std::string cut(text.substr(0, shown));
    // The cut may fall inside a UTF-8 sequence; the replace handler keeps dump from throwing on
    // it.
    return nlohmann::json(cut).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) +
           (text.size() > shown ? "..." : "");
}

} // namespace

// The name must begin with the prefix, which is skipped without a check. Both results are views
// into `full_name`; without a "|" the command is empty.
ServiceCommandName split_service_command(std::string_view full_name) {
    const std::string_view rest = full_name.substr(service_prefix.size());
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos) {
        return {rest, {}};
    }
    std::string_view command = rest.substr(bar + 1);
    command = command.substr(0, command.find('|'));
    return {rest.substr(0, bar), command};
}

CallHandler::CallHandler(std::string bridge_key, const acl::AccessGate& gate,
                         Dispatcher& dispatcher, Diagnostics diagnostics)
    : bridge_key_(std::move(bridge_key)), gate_(gate), dispatcher_(dispatcher),
      diagnostics_(std::move(diagnostics)) {}

void CallHandler::drop(PageMessage& message, std::string_view why) const {
    // The callback is optional, and calling an empty std::function would throw.
    if (diagnostics_) {
        diagnostics_(why);
    }
    message.responder.drop();
}

void CallHandler::handle(PageMessage message) const {
    if (!same_key(message.key, bridge_key_)) {
        drop(message, "zorvia: dropped a bridge call: the bridge key did not match (received " +
                          quoted_for_log(message.key) + ")");
        return;
    }

    auto parsed = core::parse_json(message.call);
    if (!parsed) {
        message.responder.respond(command_error("invalid bridge call: " + parsed.error()));
        return;
    }
    nlohmann::json& request = *parsed;
    const auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
        message.responder.respond(command_error("invalid bridge call: `cmd` must be a string"));
        return;
    }

    Invocation call;
    call.name = std::move(cmd->get_ref<std::string&>());
    // Starts as the full name, which application commands keep; a service call has it replaced by
    // the part after the bar.
    call.command = call.name;
    const auto args = request.find("args");
    call.args = args == request.end() ? nlohmann::json::object() : std::move(*args);
    call.webview = std::move(message.webview);
    call.responder = std::move(message.responder);
    call.origin = gate_.classify(message.url);

    acl::AccessVerdict verdict =
        gate_.resolve(call.name, call.webview->window_label(), call.webview->label(), call.origin);

    if (!call.name.starts_with(service_prefix)) {
        // Application commands are not subject to the access check.
        dispatcher_.dispatch_to_router(std::move(call));
        return;
    }
    if (!verdict.admitted) {
        call.responder.respond(command_error("Command " + call.name + " not allowed by ACL"));
        return;
    }
    const auto [service, command] = split_service_command(call.name);
    call.command = std::string(command);
    call.grants = std::move(verdict.grants);
    // `service` points into `call.name`, and the call is moved away in the next statement, so the
    // name needs a copy of its own.
    const std::string service_name(service);
    dispatcher_.dispatch_to_service(service_name, std::move(call));
}

} // namespace zorvia::bridge
