/*
 * Builds one window around a web view and keeps track of widgets that GTK owns. The constructor
 * prepares the scripts and settings, creates the view with them, connects the bridge, and only
 * then loads the start page, so everything is in place for the first document. When GTK destroys
 * the window, a handler sets the widget pointers to null, and later calls check for that.
 * Destroying the MainWindow does not close the window; it detaches that handler and empties the
 * resource table.
 */
#include "shell/gtk/main_window.hpp"

#include <utility>

#include "config/app_config.hpp"
#include "core/memory_reuse.hpp"
#include "shell/gtk/page_behaviour.hpp"
#include "shell/gtk/script_messages.hpp"
#include "shell/gtk/window_icon.hpp"
#include "shell/gtk/window_move.hpp"

namespace zorvia::shell::gtk {
namespace {

GObjectPtr<WebKitUserContentManager>
make_content_manager(const std::vector<InjectedScript>& scripts) {
    auto manager = adopt(webkit_user_content_manager_new());
    for (const auto& script : scripts) {
        const auto frames = script.top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                  : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
        // Without a world name the script shares its globals with the page; a named world keeps
        // them apart from the page's own scripts.
        WebKitUserScript* user_script =
            script.world.empty()
                ? webkit_user_script_new(script.source.c_str(), frames,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                         nullptr)
                : webkit_user_script_new_for_world(script.source.c_str(), frames,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                   script.world.c_str(), nullptr, nullptr);
        webkit_user_content_manager_add_script(manager.get(), user_script);
        webkit_user_script_unref(user_script);
    }
    return manager;
}

GObjectPtr<WebKitSettings> make_settings(const config::WindowConfig& options) {
    auto settings = adopt(webkit_settings_new());
    if (options.user_agent) {
        webkit_settings_set_user_agent(settings.get(), options.user_agent->c_str());
    }
    webkit_settings_set_enable_javascript(settings.get(), !options.javascript_disabled);
#ifdef NDEBUG
    const bool devtools = options.devtools.value_or(false);
#else
    const bool devtools = options.devtools.value_or(true);
#endif
    webkit_settings_set_enable_developer_extras(settings.get(), devtools);
    return settings;
}

// The app-relative start page resolves against the app-private origin; the root serves
// "index.html" itself, so that page is not appended.
std::string start_address(const config::WindowConfig& options) {
    if (options.url.empty() || options.url == "index.html") {
        return std::string(config::app_origin);
    }
    if (options.url.find("://") != std::string::npos) {
        return options.url;
    }
    // The slash is added only when missing, so "settings" and "/settings" lead to the same
    // address.
    return std::string(config::app_origin) + (options.url.starts_with('/') ? "" : "/") +
           options.url;
}

void add_window_actions(GtkWindow* window) {
    GSimpleAction* fullscreen = g_simple_action_new("toggle-fullscreen", nullptr);
    g_signal_connect(fullscreen, "activate",
                     G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                         auto* target = GTK_WINDOW(data);
                         if (gtk_window_is_fullscreen(target)) {
                             gtk_window_unfullscreen(target);
                         } else {
                             gtk_window_fullscreen(target);
                         }
                     }),
                     window);
    GSimpleActionGroup* group = g_simple_action_group_new();
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(fullscreen));
    // A plain GtkWindow brings no actions of its own, so this group supplies the "win" prefix
    // under which the F11 shortcut finds "win.toggle-fullscreen".
    gtk_widget_insert_action_group(GTK_WIDGET(window), "win", G_ACTION_GROUP(group));
    g_object_unref(fullscreen);
    g_object_unref(group);
}

} // namespace

MainWindow::MainWindow(GtkApplication* application, ShellHost& host,
                       const config::WindowConfig& options, const WebSession& session)
    : label_(options.label), window_resources_(std::make_shared<bridge::ResourceTable>()) {
    window_ = GTK_WINDOW(gtk_window_new());
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* window = static_cast<MainWindow*>(self);
                         window->window_ = nullptr;
                         window->webview_ = nullptr;
                         window->content_ = nullptr;
                         window->menu_bar_ = nullptr;
                     }),
                     this);
    // The application runs for as long as it has windows, so this ties the event loop to the
    // window. It also puts the window in the list that the quit action closes.
    gtk_window_set_application(window_, application);
    gtk_window_set_title(window_, options.title.c_str());
    gtk_window_set_default_size(window_, static_cast<int>(options.width),
                                static_cast<int>(options.height));
    gtk_window_set_resizable(window_, options.resizable);
    gtk_window_set_deletable(window_, options.closable);
    gtk_window_set_decorated(window_, options.decorations);
    set_window_icon(window_, host.default_icon_rgba());
    add_window_actions(window_);

    auto manager = make_content_manager(host.injected_scripts(options.label, options.label));
    auto settings = make_settings(options);
    // The context, network session and content manager can be set only while the view is being
    // constructed. The new view has a floating reference, which content_ takes over when the view
    // is appended.
    webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                            session.context.get(), "network-session",
                                            session.network.get(), "user-content-manager",
                                            manager.get(), "settings", settings.get(), nullptr));
    port_ =
        std::make_shared<GtkWebviewPort>(webview_, options.label, options.label, window_resources_);
    connect_bridge_messages(manager.get(), host, port_);
    attach_page_behaviour(webview_, host);
    attach_window_move(webview_, manager.get());

    // The handler is given the host and reads the label from the view's own data, so it does not
    // depend on this MainWindow, but the host must outlive the view.
    g_signal_connect(
        webview_, "load-changed",
        G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
            if (event == WEBKIT_LOAD_COMMITTED) {
                // The old page's callbacks are gone with it.
                static_cast<ShellHost*>(data)->on_page_navigated(
                    static_cast<const char*>(g_object_get_data(G_OBJECT(view), "zorvia-label")));
            }
            // The flag is shared by all windows, so memory is returned once per process, after the
            // first load to finish. The event is tested first, so that earlier load stages do not
            // set the flag.
            static bool started = false;
            if (event == WEBKIT_LOAD_FINISHED && !std::exchange(started, true)) {
                core::return_freed_memory();
            }
        }),
        &host);
    // The view owns this copy of the label and frees it. It has to be set before the load starts,
    // since the first commit already reads it.
    g_object_set_data_full(G_OBJECT(webview_), "zorvia-label", g_strdup(options.label.c_str()),
                           g_free);
    // A box, so a menu bar can sit above the web view.
    content_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_widget_set_vexpand(GTK_WIDGET(webview_), TRUE);
    gtk_box_append(content_, GTK_WIDGET(webview_));
    gtk_window_set_child(window_, GTK_WIDGET(content_));
    // The page takes the keyboard from the start: the first Tab or key press reaches it.
    gtk_widget_grab_focus(GTK_WIDGET(webview_));
    webkit_web_view_load_uri(webview_, start_address(options).c_str());
    if (options.maximized) {
        gtk_window_maximize(window_);
    }
    if (options.fullscreen) {
        gtk_window_fullscreen(window_);
    }
    if (options.visible) {
        gtk_window_present(window_);
    }
}

void MainWindow::set_menu_bar(GtkWidget* bar) {
    if (content_ == nullptr || bar == menu_bar_) {
        return;
    }
    if (menu_bar_ != nullptr) {
        // Removal drops the box's reference, so a caller that still needs the old bar must hold
        // its own, as MenuBar does with retain().
        gtk_box_remove(content_, menu_bar_);
    }
    menu_bar_ = bar;
    if (bar != nullptr) {
        gtk_box_prepend(content_, bar);
    }
}

MainWindow::~MainWindow() {
    // A window that outlives this object would otherwise call the destroy handler with a dangling
    // pointer.
    if (window_ != nullptr) {
        g_signal_handlers_disconnect_by_data(window_, this);
    }
    // The port shares this table and can live on inside a queued script, so the table is emptied
    // here and not left to its last owner.
    window_resources_->clear();
}

} // namespace zorvia::shell::gtk
