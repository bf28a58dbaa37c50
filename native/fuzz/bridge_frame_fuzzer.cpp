// Arbitrary text as a page message, split into its frame and handed to the bridge's call handler
// with the program's own access tables. A text that is no frame gets no answer. The fields of a
// frame are the text's first three lines and the rest, unchanged. A frame with another key is
// dropped, with one diagnostic line; any other frame gets exactly one answer, whether the access
// check refuses it, a service or the application's router answers it, or nobody knows its
// command. The answer text is JSON carrying the frame's id and whether the call succeeded.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "acl/resolved_tables.hpp"
#include "app/access.hpp"
#include "bridge/answer_text.hpp"
#include "bridge/bridge_test_support.hpp"
#include "bridge/call_handler.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/frame_text.hpp"
#include "core/worker_pool.hpp"

namespace {

namespace bridge = zorvia::bridge;

// The seeds in corpus/bridge_frame/ carry this key.
constexpr std::string_view bridge_key = "5f3a9c0e7b21d4868a0f1e2d3c4b5a69";

// Answers every command it gets with its arguments, on the calling thread so that the answer is
// there when the handler returns; "unknown..." commands it does not know.
class EchoService final : public bridge::Service {
public:
    explicit EchoService(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }
    std::expected<void, std::string> setup(const nlohmann::json* /*settings*/,
                                           bridge::ServiceHost& /*host*/) override {
        return {};
    }
    bridge::CommandThread command_thread() const override { return bridge::CommandThread::Caller; }
    bool handle(bridge::Invocation& call) override {
        if (call.command.starts_with("unknown")) {
            return false;
        }
        call.responder.respond(nlohmann::ordered_json(call.args));
        return true;
    }

private:
    std::string name_;
};

struct Bridge {
    zorvia::core::WorkerPool workers{1};
    std::unique_ptr<zorvia::acl::AccessGate> gate;
    bridge::Dispatcher dispatcher{workers};
    std::vector<std::string> diagnostics;
    std::unique_ptr<bridge::CallHandler> handler;

    Bridge() {
        auto made = zorvia::app::make_access_gate(zorvia::app::GeneratedContext{});
        if (!made) {
            std::abort();
        }
        gate = std::move(*made);
        // Every service the tables name is there, so admitted calls reach one.
        std::set<std::string> services;
        for (const auto& [command, grants] : zorvia::acl::program_resolved_tables().allowed) {
            if (command.starts_with("plugin:")) {
                services.insert(std::string(bridge::split_service_command(command).service));
            }
        }
        for (const std::string& service : services) {
            dispatcher.register_service(std::make_unique<EchoService>(service));
        }
        dispatcher.set_router([](bridge::Invocation& call) {
            if (call.name != "echo") {
                return false;
            }
            call.responder.respond(nlohmann::ordered_json(call.args));
            return true;
        });
        handler = std::make_unique<bridge::CallHandler>(
            std::string(bridge_key), *gate, dispatcher,
            [this](std::string_view line) { diagnostics.emplace_back(line); });
    }
};

// The number a decimal id stands for, when it is one below 2^32.
std::optional<std::uint32_t> decimal_id(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFULL) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// The frame is the text cut at its first three line feeds, with a decimal id.
void check_split(std::string_view text, const std::optional<bridge::FrameText>& frame) {
    const auto first = text.find('\n');
    const auto second = first == std::string_view::npos ? first : text.find('\n', first + 1);
    const auto third = second == std::string_view::npos ? second : text.find('\n', second + 1);
    const std::optional<std::uint32_t> id =
        third == std::string_view::npos ? std::nullopt
                                        : decimal_id(text.substr(second + 1, third - second - 1));
    if (frame.has_value() != id.has_value()) {
        std::abort();
    }
    if (frame && (frame->key != text.substr(0, first) ||
                  frame->url != text.substr(first + 1, second - first - 1) || frame->id != *id ||
                  frame->call != text.substr(third + 1))) {
        std::abort();
    }
}

void check_answer(std::uint32_t id, const zorvia::CommandResult& result) {
    const auto answer = nlohmann::json::parse(bridge::answer_text(id, result), nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || answer.value("id", -1LL) != id ||
        !answer.contains("ok") || answer["ok"] != result.has_value()) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Bridge bridge;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto frame = bridge::split_frame_text(text);
    check_split(text, frame);
    if (!frame) {
        return 0;
    }

    std::vector<std::optional<zorvia::CommandResult>> answers;
    bridge.diagnostics.clear();
    bridge.handler->handle(bridge::PageMessage{
        .key = std::string(frame->key),
        .url = std::string(frame->url),
        .call = std::string(frame->call),
        .webview = std::make_shared<bridge::testing::FakeWebview>(),
        .responder = bridge::Responder([&answers](std::optional<zorvia::CommandResult> result) {
            answers.push_back(std::move(result));
        })});

    if (answers.size() != 1) {
        std::abort();
    }
    if (frame->key != bridge_key) {
        // Dropped: no answer at all, and one line that says why.
        if (answers.front() || bridge.diagnostics.size() != 1 ||
            bridge.diagnostics.front().find('\n') != std::string::npos) {
            std::abort();
        }
        return 0;
    }
    if (!answers.front() || !bridge.diagnostics.empty()) {
        std::abort();
    }
    check_answer(frame->id, *answers.front());
    return 0;
}
