#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/webview_port.hpp"

namespace zorvia::bridge {

// Whom an event is for. Listeners register with a target too: the pages they want to hear from.
struct EventTarget {
    enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
    Kind kind = Kind::Any;
    std::string label;

    static std::expected<EventTarget, std::string> from_json(const nlohmann::json& value);
};

// Page events: every page listener (through its web view) and every native listener hears the
// events of its name; emit_to narrows delivery to the pages the target names.
class EventHub {
public:
    using NativeListener = std::function<void(const nlohmann::ordered_json& payload)>;

    std::uint32_t listen(std::string event, std::uint32_t handler,
                         const std::shared_ptr<WebviewPort>& webview);
    std::uint32_t listen_native(std::string event, NativeListener listener);
    void unlisten(std::string_view event, std::uint32_t id);
    // A page that navigated away no longer has its callbacks.
    void forget_webview(std::string_view webview_label);

    void emit(std::string_view event, const nlohmann::ordered_json& payload);
    void emit_to(const EventTarget& target, std::string_view event,
                 const nlohmann::ordered_json& payload);

private:
    struct Listener {
        std::string event;
        std::uint32_t id = 0;
        std::uint32_t handler = 0;
        std::weak_ptr<WebviewPort> webview; // empty for native listeners
        std::string webview_label;
        std::string window_label;
        NativeListener native;
    };
    void deliver(const EventTarget* target, std::string_view event,
                 const nlohmann::ordered_json& payload);

    std::mutex mutex_;
    std::vector<Listener> listeners_;
    std::uint32_t next_id_ = 1;
};

} // namespace zorvia::bridge
