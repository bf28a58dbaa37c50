/*
 * Keeps one list of page and native listeners and delivers events to those whose name and target
 * match. Registration stores the labels that targets are later compared with, and `emit` and
 * `emit_to` share `deliver`, which differs only in whether a target is given. The mutex guards the
 * list and the id counter, while delivery works on copies made under it. Page listeners are
 * reached through their web view and native ones are called directly.
 */
#include "bridge/event_hub.hpp"

#include "bridge/page_delivery.hpp"
#include "core/command_args.hpp"

namespace zorvia::bridge {

std::expected<EventTarget, std::string> EventTarget::from_json(const nlohmann::json& value) {
    // A bare string is shorthand for a label of either sort: "main" matches a web view or a window
    // of that name.
    if (value.is_string()) {
        return EventTarget{Kind::AnyLabel, value.get<std::string>()};
    }
    // The checks run in this order because indexing a const JSON object with a missing key is
    // undefined behaviour.
    if (!value.is_object() || !value.contains("kind") || !value["kind"].is_string()) {
        return std::unexpected(core::type_mismatch(value, "an event target"));
    }
    static const std::pair<std::string_view, Kind> kinds[] = {
        {"Any", Kind::Any},         {"AnyLabel", Kind::AnyLabel},
        {"App", Kind::App},         {"Window", Kind::Window},
        {"Webview", Kind::Webview}, {"WebviewWindow", Kind::WebviewWindow},
    };
    const auto& kind = value["kind"].get_ref<const std::string&>();
    for (const auto& [name, parsed] : kinds) {
        if (kind == name) {
            EventTarget target{parsed, {}};
            // Any and App ignore a label if one is sent. The other kinds require it, so
            // {"kind":"Window"} alone is an error.
            if (parsed != Kind::Any && parsed != Kind::App) {
                const auto label = value.find("label");
                if (label == value.end() || !label->is_string()) {
                    return std::unexpected("event target " + kind + " needs a label");
                }
                target.label = label->get<std::string>();
            }
            return target;
        }
    }
    return std::unexpected("unknown event target kind " + nlohmann::json(kind).dump());
}

// `webview` must not be null, as its labels are read here. The labels are copied, so matching does
// not need the web view to be alive, and the weak pointer does not prolong its life.
std::uint32_t EventHub::listen(std::string event, std::uint32_t handler,
                               const std::shared_ptr<WebviewPort>& webview) {
    std::lock_guard lock(mutex_);
    // Page and native listeners draw from the same counter, which starts at 1.
    const std::uint32_t id = next_id_++;
    listeners_.push_back({.event = std::move(event),
                          .id = id,
                          .handler = handler,
                          .webview = webview,
                          .webview_label = std::string(webview->label()),
                          .window_label = std::string(webview->window_label()),
                          .native = {}});
    return id;
}

// `listener` must hold a callable: a non-empty `native` is what marks an entry as native in the
// rest of the hub.
std::uint32_t EventHub::listen_native(std::string event, NativeListener listener) {
    std::lock_guard lock(mutex_);
    const std::uint32_t id = next_id_++;
    listeners_.push_back({.event = std::move(event),
                          .id = id,
                          .handler = 0,
                          .webview = {},
                          .webview_label = {},
                          .window_label = {},
                          .native = std::move(listener)});
    return id;
}

void EventHub::unlisten(std::string_view event, std::uint32_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const Listener& listener) {
        // Both must match, so a correct id under another event name removes nothing.
        return listener.id == id && listener.event == event;
    });
}

void EventHub::forget_webview(std::string_view webview_label) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const Listener& listener) {
        // Native listeners have an empty label; the first test keeps them even if an empty label
        // is passed in.
        return !listener.native && listener.webview_label == webview_label;
    });
}

void EventHub::emit(std::string_view event, const nlohmann::ordered_json& payload) {
    deliver(nullptr, event, payload);
}

void EventHub::emit_to(const EventTarget& target, std::string_view event,
                       const nlohmann::ordered_json& payload) {
    deliver(&target, event, payload);
}

void EventHub::deliver(const EventTarget* target, std::string_view event,
                       const nlohmann::ordered_json& payload) {
    using Kind = EventTarget::Kind;
    // No target, or kind Any, selects page and native listeners alike. App selects native
    // listeners only, and the kinds with a label select pages only.
    const auto addressed = [target](const Listener& listener) {
        if (target == nullptr || target->kind == Kind::Any) {
            return true;
        }
        if (listener.native) {
            return target->kind == Kind::App;
        }
        switch (target->kind) {
        case Kind::AnyLabel:
            return listener.webview_label == target->label ||
                   listener.window_label == target->label;
        case Kind::Window:
            return listener.window_label == target->label;
        case Kind::Webview:
        case Kind::WebviewWindow:
            return listener.webview_label == target->label;
        // Reached for a page listener when the target is App.
        default:
            return false;
        }
    };
    // Collect under the lock, deliver outside it: listeners may listen or emit themselves.
    std::vector<Listener> chosen;
    {
        std::lock_guard lock(mutex_);
        for (const auto& listener : listeners_) {
            if (listener.event == event && addressed(listener)) {
                // The copy keeps the callback usable if the entry is removed meanwhile. A listener
                // removed after this point can still receive this event, and one added during
                // delivery does not.
                chosen.push_back(listener);
            }
        }
    }
    for (const auto& listener : chosen) {
        if (listener.native) {
            // Runs on the emitting thread, so a slow listener delays the ones after it.
            listener.native(payload);
        } else if (auto webview = listener.webview.lock()) {
            deliver_to_page(*webview, listener.handler,
                            nlohmann::ordered_json{
                                {"event", event}, {"id", listener.id}, {"payload", payload}});
        }
    }
}

} // namespace zorvia::bridge
