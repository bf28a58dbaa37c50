/*
 * Runs scripts in the bridge's own script world of a web view that may already be gone. The port
 * holds the view only weakly; a script is queued for the main loop together with a shared
 * reference to the port, and is dropped there if the view no longer exists.
 */
#include "shell/gtk/gtk_webview_port.hpp"

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/main_thread.hpp"

namespace zorvia::shell::gtk {

namespace {
constexpr const char* bridge_world = "zorvia";
}

GtkWebviewPort::GtkWebviewPort(WebKitWebView* view, std::string label, std::string window_label,
                               std::shared_ptr<bridge::ResourceTable> window_resources)
    : label_(std::move(label)), window_label_(std::move(window_label)),
      window_resources_(std::move(window_resources)) {
    g_weak_ref_init(&view_, view);
}

GtkWebviewPort::~GtkWebviewPort() {
    g_weak_ref_clear(&view_);
    resources_.clear();
}

void GtkWebviewPort::run_in_bridge_world(std::string script) {
    // The weak reference is read on the main thread, where the view lives and dies.
    post_to_main([self = shared_from_this(), script = std::move(script)] {
        // g_weak_ref_get returns null or a new strong reference, which adopt() takes over, so the
        // view stays alive during the call.
        auto view = adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&self->view_)));
        if (view) {
            webkit_web_view_evaluate_javascript(view.get(), script.c_str(),
                                                static_cast<gssize>(script.size()), bridge_world,
                                                nullptr, nullptr, nullptr, nullptr);
        }
    });
}

} // namespace zorvia::shell::gtk
