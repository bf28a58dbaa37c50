/*
 * Provides the built-in command groups that pages reach through the bridge. Each group reads its
 * arguments from the Invocation, acts on the event hub or the resource tables, and answers through
 * the call's responder. The boolean from `handle` tells the dispatcher whether the command was
 * recognised: after true the group has already answered, errors included, while false leaves the
 * "not found" answer to the dispatcher. The factories at the end hand out the groups as plain
 * services.
 */
#include "bridge/bridge_groups.hpp"

#include "core/command_args.hpp"
#include "core/json_parse.hpp"
#include "core/json_write.hpp"
#include "js/embedded_scripts.hpp"

namespace zorvia::bridge {
namespace {

using core::CommandArgs;
using nlohmann::json;

// Page arguments arrive sorted already; events keep the order of whatever they carry onward.
nlohmann::ordered_json ordered(const json& value) {
    // The two JSON types differ only in how they store members, so the value goes through text to
    // change type. If that text fails to parse, the event carries null.
    auto converted = core::parse_ordered_json(core::write_json(value));
    return converted ? std::move(*converted) : nlohmann::ordered_json();
}

// Answers the call with the error, if there is one, and returns true so that the caller stops.
// Chained with ||, the first error ends the chain, so a call with several bad arguments still gets
// a single answer.
template <typename T>
bool answer_error(Invocation& call, const std::expected<T, std::string>& value) {
    if (!value) {
        call.responder.respond(command_error(value.error()));
        return true;
    }
    return false;
}

class EventGroup final : public bridge::Service {
public:
    explicit EventGroup(EventHub& hub) : hub_(hub) {}
    std::string_view name() const override { return "event"; }
    std::expected<void, std::string> setup(const json*, bridge::ServiceHost&) override {
        return {};
    }
    std::optional<bridge::PageScript> page_script() const override {
        return bridge::PageScript{.source = std::string(js::event_plumbing()),
                                  .top_frame_only = true};
    }

    // `event` is read up front for all four commands, but its error is answered only inside a
    // known branch. An unknown command therefore returns false even when `event` is missing.
    bool handle(Invocation& call) override {
        const CommandArgs args(call.command, call.args);
        const auto event = args.required<std::string>("event");
        if (call.command == "listen") {
            const auto handler = args.required<std::uint32_t>("handler");
            // The target is checked only: a page listener hears through its own web view.
            const auto target = read_target(args, "target");
            if (answer_error(call, event) || answer_error(call, target) ||
                answer_error(call, handler)) {
                return true;
            }
            // The answer is the listener's id, which the page hands back as `eventId` to unlisten.
            call.responder.respond(json(hub_.listen(*event, *handler, call.webview)));
        } else if (call.command == "unlisten") {
            const auto id = args.required<std::uint32_t>("eventId");
            if (answer_error(call, event) || answer_error(call, id)) {
                return true;
            }
            // The hub does not report whether anything matched, so an unknown id is answered with
            // null like a removed one.
            hub_.unlisten(*event, *id);
            call.responder.respond(json(nullptr));
        } else if (call.command == "emit") {
            const auto payload = args.optional<json>("payload");
            if (answer_error(call, event) || answer_error(call, payload)) {
                return true;
            }
            // A missing payload is sent as null. Delivery comes before the answer, so native
            // listeners have already run when the emitting call is answered.
            hub_.emit(*event, ordered(payload->value_or(json(nullptr))));
            call.responder.respond(json(nullptr));
        } else if (call.command == "emit_to") {
            const auto target = read_target(args, "target");
            const auto payload = args.optional<json>("payload");
            if (answer_error(call, event) || answer_error(call, target) ||
                answer_error(call, payload)) {
                return true;
            }
            hub_.emit_to(*target, *event, ordered(payload->value_or(json(nullptr))));
            call.responder.respond(json(nullptr));
        } else {
            return false;
        }
        return true;
    }

private:
    // An absent or null target becomes the default kind Any, so an emit_to without a target
    // reaches the same listeners as emit. A malformed target gives an error that names the
    // argument.
    static std::expected<EventTarget, std::string> read_target(const CommandArgs& args,
                                                               std::string_view key) {
        const json* value = args.find(key);
        if (value == nullptr || value->is_null()) {
            return EventTarget{};
        }
        auto target = EventTarget::from_json(*value);
        if (!target) {
            return std::unexpected(args.error(key, target.error()));
        }
        return target;
    }

    // Borrowed, so the hub must outlive this group.
    EventHub& hub_;
};

class ResourcesGroup final : public bridge::Service {
public:
    std::string_view name() const override { return "resources"; }
    std::expected<void, std::string> setup(const json*, bridge::ServiceHost& host) override {
        // The host's table is borrowed here and must outlive the group. The pointer is null until
        // set-up, so set-up has to come before the first close.
        app_resources_ = &host.app_resources();
        return {};
    }
    bool handle(Invocation& call) override {
        if (call.command != "close") {
            return false;
        }
        const auto rid = CommandArgs(call.command, call.args).required<ResourceId>("rid");
        if (answer_error(call, rid)) {
            return true;
        }
        auto closed = close_resource(
            *rid, {&call.webview->resources(), &call.webview->window_resources(), app_resources_});
        call.responder.respond(closed ? CommandResult(json(nullptr))
                                      : command_error(closed.error()));
        return true;
    }

private:
    ResourceTable* app_resources_ = nullptr;
};

// Takes the place of a group under its name. It accepts whatever command arrives and returns true,
// so the page sees this explanation and not the dispatcher's "not found" text.
class UnavailableGroup final : public bridge::Service {
public:
    explicit UnavailableGroup(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }
    std::expected<void, std::string> setup(const json*, bridge::ServiceHost&) override {
        return {};
    }
    // Only an error text is built, so there is no need to occupy a worker.
    bridge::CommandThread command_thread() const override { return bridge::CommandThread::Caller; }
    bool handle(Invocation& call) override {
        call.responder.respond(command_error(
            "the " + name_ + " command group is not available in this version of Zorvia"));
        return true;
    }

private:
    // `name` returns a view into this string, so it must stay unchanged while the service is
    // registered.
    std::string name_;
};

} // namespace

std::unique_ptr<bridge::Service> make_event_group(EventHub& hub) {
    return std::make_unique<EventGroup>(hub);
}

std::unique_ptr<bridge::Service> make_resources_group() {
    return std::make_unique<ResourcesGroup>();
}

std::unique_ptr<bridge::Service> make_unavailable_group(std::string name) {
    return std::make_unique<UnavailableGroup>(std::move(name));
}

} // namespace zorvia::bridge
