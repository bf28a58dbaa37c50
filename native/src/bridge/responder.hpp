#pragma once

#include <functional>
#include <optional>

#include "core/command_result.hpp"

namespace zorvia::bridge {

// Answers one page call exactly once. The sink is given by the shell and may be called from any
// thread; it carries the answer to the page on the main thread. Dropping an unanswered responder
// answers with an error, so that no page promise is left waiting because of a forgotten path.
class Responder {
public:
    // nullopt means "dropped": the page gets no answer at all (a frame with a wrong key).
    using Sink = std::function<void(std::optional<CommandResult>)>;

    Responder() = default;
    explicit Responder(Sink sink) : sink_(std::move(sink)) {}
    Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
    Responder& operator=(Responder&& other) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    void respond(CommandResult result);
    void drop();
    bool pending() const { return static_cast<bool>(sink_); }

private:
    Sink sink_;
};

} // namespace zorvia::bridge
