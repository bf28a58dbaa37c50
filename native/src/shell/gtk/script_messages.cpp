#include "shell/gtk/script_messages.hpp"

#include <cmath>
#include <optional>

#include "bridge/answer_text.hpp"
#include "bridge/frame_text.hpp"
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
//
// Answers travel as the reply's message text. WebKit passes that text through as a plain string,
// where a return value goes through structured-clone serialisation and a script string in this
// process first: for a megabyte answer that saves several milliseconds. The bridge world tells an
// answer, which always starts with {"id":, from a failure of the engine's own.
class PendingReply {
public:
    explicit PendingReply(WebKitScriptMessageReply* reply)
        : reply_(webkit_script_message_reply_ref(reply)) {}
    ~PendingReply() { webkit_script_message_reply_unref(reply_); }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Main thread only.
    void send(const std::string& answer) const {
        webkit_script_message_reply_return_error_message(reply_, answer.c_str());
    }

private:
    WebKitScriptMessageReply* reply_;
};

std::optional<std::string> string_at(JSCValue* array, guint index) {
    auto item = adopt(jsc_value_object_get_property_at_index(array, index));
    if (!jsc_value_is_string(item.get())) {
        return std::nullopt;
    }
    GCharPtr text(jsc_value_to_string(item.get()));
    return std::string(text.get());
}

// The call id the bridge world read from the call text: a whole number below 2^32.
std::optional<std::uint32_t> id_at(JSCValue* array, guint index) {
    auto item = adopt(jsc_value_object_get_property_at_index(array, index));
    if (!jsc_value_is_number(item.get())) {
        return std::nullopt;
    }
    const double number = jsc_value_to_double(item.get());
    if (!(number >= 0 && number <= 4294967295.0) || number != std::floor(number)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
}

struct Frame {
    std::string key;
    std::string url;
    std::uint32_t id = 0;
    std::string call;
};

// Small calls come as one text (see frame_text.hpp), large ones as [key, url, id, call] so that
// their text is not first copied into a joined string. Anything else is not ours.
std::optional<Frame> read_frame(JSCValue* value) {
    if (jsc_value_is_string(value)) {
        GCharPtr text(jsc_value_to_string(value));
        const auto parts = bridge::split_frame_text(text.get());
        if (!parts) {
            return std::nullopt;
        }
        return Frame{std::string(parts->key), std::string(parts->url), parts->id,
                     std::string(parts->call)};
    }
    if (!jsc_value_is_array(value)) {
        return std::nullopt;
    }
    auto key = string_at(value, 0);
    auto url = string_at(value, 1);
    const auto id = id_at(value, 2);
    auto call = string_at(value, 3);
    if (!key || !url || !id || !call) {
        return std::nullopt;
    }
    return Frame{std::move(*key), std::move(*url), *id, std::move(*call)};
}

// A message that is not a frame stays unanswered.
gboolean on_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                    WebKitScriptMessageReply* reply, gpointer data) {
    auto& endpoint = *static_cast<BridgeEndpoint*>(data);
    auto frame = read_frame(value);
    if (!frame) {
        return TRUE;
    }
    auto pending = std::make_shared<PendingReply>(reply);
    bridge::Responder responder([pending, id = frame->id](std::optional<CommandResult> result) {
        if (!result) {
            return;
        }
        // Quick commands answer while the message is still being handled; the others answer
        // from a worker, which also writes the answer text.
        std::string answer = bridge::answer_text(id, *result);
        if (on_main_thread()) {
            pending->send(answer);
        } else {
            post_to_main([pending, answer = std::move(answer)] { pending->send(answer); });
        }
    });
    endpoint.host.on_page_message(bridge::PageMessage{.key = std::move(frame->key),
                                                      .url = std::move(frame->url),
                                                      .call = std::move(frame->call),
                                                      .webview = endpoint.port,
                                                      .responder = std::move(responder)});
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
