// The engine's floor for a bridge call: a page awaits a script message handler with reply that
// the main thread answers at once. It times calls the way the bridge round-trip page does (20
// batches of 50 in sequence, median batch), prints the median per call and ends.
#include <cstdio>
#include <string>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace {

// Times a minimal call from page script to native code and back. The page posts a message, a
// callback on the main loop echoes it, and the page's await resolves; the page does the timing
// itself and sends the result to a second handler, which prints it and quits the loop. Both
// callbacks must be connected before the page loads, since its script starts calling at once. With
// 20 sorted batches the median is the mean of the tenth and eleventh, batches[9] and batches[10].
constexpr const char* page = R"(<!doctype html><html><body style="background:#f0f9ff"><script>
const call = (text) => window.webkit.messageHandlers.floor.postMessage(text);
(async () => {
  const batches = [];
  for (let batch = 0; batch < 20; batch += 1) {
    const started = performance.now();
    for (let i = 0; i < 50; i += 1) {
      await call('{"cmd":"greet","args":{"name":"x"}}');
    }
    batches.push((performance.now() - started) / 50);
  }
  batches.sort((a, b) => a - b);
  window.webkit.messageHandlers.done.postMessage(String((batches[9] + batches[10]) / 2));
})();
</script></body></html>)";

// Builds the answer in the message's own JavaScript context and releases its own value and text
// once the reply is given. Returning TRUE marks the message as handled.
gboolean answer_at_once(WebKitUserContentManager*, JSCValue* message,
                        WebKitScriptMessageReply* reply, gpointer) {
    char* text = jsc_value_to_string(message);
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), text);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    g_free(text);
    return TRUE;
}

// The page sends the median through String(), so stod reads a plain decimal number. The page does
// not await this message, so no reply is given and FALSE is returned.
gboolean finish(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply*,
                gpointer loop) {
    char* text = jsc_value_to_string(message);
    std::printf("bridge floor, small call median: %.3f ms\n", std::stod(text));
    std::fflush(stdout);
    g_free(text);
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return FALSE;
}

} // namespace

int main() {
    gtk_init();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // The null world name selects the default script world, the one the page's own script runs in.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor",
                                                                           nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "done",
                                                                           nullptr);
    // The part after "::" is the handler's name, so each callback hears only its own messages.
    g_signal_connect(manager, "script-message-with-reply-received::floor",
                     G_CALLBACK(answer_at_once), nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::done", G_CALLBACK(finish), loop);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 1280, 800);
    gtk_window_set_child(window, GTK_WIDGET(view));
    webkit_web_view_load_html(view, page, "about:blank");
    gtk_window_present(window);
    g_main_loop_run(loop);
    gtk_window_destroy(window);
    // The view holds its own reference to the manager; this drops the one taken at creation.
    g_object_unref(manager);
    g_main_loop_unref(loop);
    return 0;
}
