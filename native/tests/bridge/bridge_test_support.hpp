/*
 * Gives bridge tests both ends of a call: an answer they can wait for, and a webview that records
 * scripts instead of running them. Call responder() before wait(), because it creates the future
 * that wait() blocks on.
 */
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/responder.hpp"
#include "bridge/webview_port.hpp"

namespace zorvia::bridge::testing {

// A responder whose single answer (or drop) the test can wait for.
class CapturedAnswer {
public:
    Responder responder() {
        // Shared because std::function needs a callable that can be copied, and a promise can only
        // be moved.
        auto promise = std::make_shared<std::promise<std::optional<CommandResult>>>();
        future_ = promise->get_future();
        return Responder([promise](std::optional<CommandResult> result) {
            // A second answer would make set_value throw.
            promise->set_value(std::move(result));
        });
    }

    // nullopt: the call was dropped; throws if no answer came within the bound.
    std::optional<CommandResult> wait() {
        if (future_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            throw std::runtime_error("no answer");
        }
        // get() uses the future up, so each responder() allows one successful wait().
        return future_.get();
    }

private:
    std::future<std::optional<CommandResult>> future_;
};

class FakeWebview final : public WebviewPort {
public:
    std::string_view label() const override { return "main"; }
    std::string_view window_label() const override { return "main"; }
    ResourceTable& resources() override { return resources_; }
    ResourceTable& window_resources() override { return window_resources_; }
    void run_in_bridge_world(std::string script) override { scripts.push_back(std::move(script)); }

    std::vector<std::string> scripts;

private:
    ResourceTable resources_;
    ResourceTable window_resources_;
};

} // namespace zorvia::bridge::testing
