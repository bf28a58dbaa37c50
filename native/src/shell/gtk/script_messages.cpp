#include "shell/gtk/script_messages.hpp"

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/gtk_webview_port.hpp"
#include "shell/gtk/main_thread.hpp"

namespace zorvia::shell::gtk {
namespace {

constexpr const char* bridge_world = "zorvia";

struct BridgeEndpoint {
    ShellHost& host;
    std::shared_ptr<GtkWebviewPort> port;
};

// Holds a posted message's reply until the answer arrives. Released without an answer, WebKit
// replies with undefined, which the bridge world ignores: the page call then never settles.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(static_cast<JSCContext*>(g_object_ref(context))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void send(const CommandResult& result) const {
        const nlohmann::json answer =
            result ? nlohmann::json{{"ok", true}, {"value", *result}}
                   : nlohmann::json{{"ok", false}, {"error", result.error()}};
        const std::string text =
            answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        auto value = adopt(jsc_value_new_string(context_, text.c_str()));
        webkit_script_message_reply_return_value(reply_, value.get());
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

gboolean on_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                    WebKitScriptMessageReply* reply, gpointer data) {
    auto& endpoint = *static_cast<BridgeEndpoint*>(data);
    if (!jsc_value_is_string(value)) {
        return TRUE; // not a frame of ours: left unanswered
    }
    GCharPtr frame(jsc_value_to_string(value));
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    bridge::Responder responder([pending](std::optional<CommandResult> result) {
        if (!result) {
            return;
        }
        post_to_main([pending, result = std::move(*result)] { pending->send(result); });
    });
    endpoint.host.on_page_message(bridge::PageMessage{
        .frame = frame.get(), .webview = endpoint.port, .responder = std::move(responder)});
    return TRUE;
}

} // namespace

void connect_bridge_messages(WebKitUserContentManager* manager, ShellHost& host,
                             std::shared_ptr<GtkWebviewPort> port) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, bridge_world,
                                                                           bridge_world);
    auto* endpoint = new BridgeEndpoint{host, std::move(port)};
    g_signal_connect_data(
        manager, "script-message-with-reply-received::zorvia", G_CALLBACK(on_message), endpoint,
        [](gpointer data, GClosure*) { delete static_cast<BridgeEndpoint*>(data); },
        GConnectFlags{});
}

} // namespace zorvia::shell::gtk
