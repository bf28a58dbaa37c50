/*
 * Answers the application's own `greet` command and leaves other names to the caller.
 */
#include "app/command_router.hpp"

#include "core/command_args.hpp"

namespace zorvia::app {

std::string greet(std::string_view name) {
    return "Hello, " + std::string(name) + "! You've been greeted from C++!";
}

bool route_command(bridge::Invocation& call) {
    if (call.name != "greet") {
        return false;
    }
    auto name = core::CommandArgs(call.name, call.args).required<std::string>("name");
    if (!name) {
        call.responder.respond(command_error(name.error()));
    } else {
        call.responder.respond(greet(*name));
    }
    // Also true after a bad argument: the error was the answer, so the call counts as handled.
    return true;
}

} // namespace zorvia::app
