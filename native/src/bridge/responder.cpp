/*
 * Empties the sink before calling it, so that a second answer, or the destructor after an answer,
 * finds nothing left to call.
 */
#include "bridge/responder.hpp"

namespace zorvia::bridge {

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        // The call held so far is answered first, since its sink is about to be overwritten.
        if (sink_) {
            respond(command_error("the command ended without an answer"));
        }
        sink_ = std::exchange(other.sink_, nullptr);
    }
    return *this;
}

Responder::~Responder() {
    if (sink_) {
        respond(command_error("the command ended without an answer"));
    }
}

void Responder::respond(CommandResult result) {
    if (auto sink = std::exchange(sink_, nullptr)) {
        sink(std::optional<CommandResult>(std::move(result)));
    }
}

void Responder::drop() {
    if (auto sink = std::exchange(sink_, nullptr)) {
        sink(std::nullopt);
    }
}

} // namespace zorvia::bridge
