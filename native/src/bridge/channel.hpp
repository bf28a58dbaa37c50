#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/webview_port.hpp"

namespace zorvia::bridge {

// The native end of a page's Channel: messages arrive at the page in the order they were sent.
class Channel {
public:
    // Reads a channel argument ("__CHANNEL__:<id>"); the error is the reason for an
    // invalid-args text.
    static std::expected<Channel, std::string> from_argument(const nlohmann::json& value,
                                                             std::shared_ptr<WebviewPort> webview);

    Channel(const Channel& other)
        : webview_(other.webview_), callback_(other.callback_), next_(other.next_.load()) {}

    std::uint32_t id() const { return callback_; }
    // Safe from any thread; a page that is gone drops the message.
    void send(const nlohmann::json& message);
    // The same, members in the order given.
    void send(const nlohmann::ordered_json& message);

private:
    Channel(std::shared_ptr<WebviewPort> webview, std::uint32_t callback)
        : webview_(std::move(webview)), callback_(callback) {}

    std::shared_ptr<WebviewPort> webview_;
    std::uint32_t callback_;
    std::atomic<std::uint64_t> next_{0};
};

} // namespace zorvia::bridge
