// The GTK 4 / WebKitGTK 6.0 backend of the shell: the application object, its windows and the
// event loop.
#include <memory>
#include <optional>
#include <vector>

#include <gtk/gtk.h>

#include "shell/groups/image_group.hpp"
#include "shell/groups/menu_group.hpp"
#include "shell/groups/tray_group.hpp"
#include "shell/gtk/app_scheme.hpp"
#include "shell/gtk/desktop_theme.hpp"
#include "shell/gtk/desktop_tray.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/gtk/menu_presenter.hpp"
#include "shell/gtk/pixbuf_image_decoder.hpp"
#include "shell/gtk/web_renderer_choice.hpp"
#include "shell/gtk/web_session.hpp"
#include "shell/gtk/window_groups.hpp"
#include "shell/gtk/window_registry.hpp"
#include "shell/shell.hpp"

namespace zorvia::shell {
namespace {

using gtk::MainWindow;

struct ShellState {
    ShellHost& host;
    std::optional<gtk::WebSession> session;
    gtk::WindowRegistry registry;
    std::optional<gtk::DesktopTheme> theme;
};

void add_shortcuts(GtkApplication* application) {
    GSimpleAction* quit = g_simple_action_new("quit", nullptr);
    g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer app) {
                         // Closing every window ends the loop the same way as closing the last one.
                         GList* windows =
                             g_list_copy(gtk_application_get_windows(GTK_APPLICATION(app)));
                         for (GList* item = windows; item != nullptr; item = item->next) {
                             gtk_window_close(GTK_WINDOW(item->data));
                         }
                         g_list_free(windows);
                     }),
                     application);
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(quit));
    g_object_unref(quit);

    const char* quit_keys[] = {"<Control>q", nullptr};
    const char* close_keys[] = {"<Control>w", nullptr};
    const char* fullscreen_keys[] = {"F11", nullptr};
    gtk_application_set_accels_for_action(application, "app.quit", quit_keys);
    gtk_application_set_accels_for_action(application, "window.close", close_keys);
    gtk_application_set_accels_for_action(application, "win.toggle-fullscreen", fullscreen_keys);
}

void on_activate(GtkApplication* application, gpointer data) {
    auto& state = *static_cast<ShellState*>(data);
    if (!state.registry.windows.empty()) {
        // A second start raises the running window instead of opening another one.
        if (GtkWindow* active = gtk_application_get_active_window(application)) {
            gtk_window_present(active);
        }
        return;
    }
    const auto& config = state.host.config();
    const auto pinned = config.windows.empty() ? std::nullopt : config.windows.front().theme;
    state.theme.emplace(pinned, [&registry = state.registry](std::string_view theme) {
        if (registry.emit_event) {
            registry.emit_event(gtk::theme_changed_event, nlohmann::ordered_json(theme));
        }
    });
    state.session = gtk::make_web_session(
        config.identity.identifier, !config.windows.empty() && config.windows.front().incognito);
    gtk::register_app_scheme(state.session->context.get(), state.host);
    for (const auto& options : config.windows) {
        if (options.create) {
            auto window =
                std::make_unique<MainWindow>(application, state.host, options, *state.session);
            state.registry.windows.push_back(std::move(window));
        }
    }
}

void on_shutdown(GApplication* /*application*/, gpointer data) {
    auto& state = *static_cast<ShellState*>(data);
    state.host.on_exit();
    state.registry.windows.clear();
    state.theme.reset();
}

// Launchers hand the activation token of a start to the program as XDG_ACTIVATION_TOKEN; this
// GTK passes a second start's token on to the running window only as DESKTOP_STARTUP_ID, which
// older launchers set instead. Without a token a Wayland compositor may refuse to raise it.
void forward_activation_token() {
    const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
    if (token != nullptr && *token != '\0' && g_getenv("DESKTOP_STARTUP_ID") == nullptr) {
        g_setenv("DESKTOP_STARTUP_ID", token, FALSE);
    }
    g_unsetenv("XDG_ACTIVATION_TOKEN"); // used once, never by the web processes
}

bool session_bus_available() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    g_object_unref(bus);
    return true;
}

} // namespace

std::expected<void, std::string> run_platform_shell(ShellHost& host) {
    const auto& config = host.config();
    gtk::choose_web_renderer();
    forward_activation_token();
    g_set_prgname("zorvia");
    g_set_application_name(config.identity.product_name.c_str());
    if (!gtk_init_check()) {
        return std::unexpected(
            std::string("cannot open a display (neither DISPLAY nor WAYLAND_DISPLAY works)"));
    }

    // Without a session bus there is no single-instance check; the program still runs.
    const auto flags =
        session_bus_available() ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE;
    GtkApplication* application = gtk_application_new(config.identity.identifier.c_str(), flags);
    ShellState state{.host = host, .session = std::nullopt, .registry = {}, .theme = std::nullopt};
    std::vector<std::unique_ptr<bridge::Service>> groups;
    groups.push_back(gtk::make_window_group(state.registry));
    groups.push_back(gtk::make_webview_group(state.registry));
    groups.push_back(shell::groups::make_image_group(gtk::make_pixbuf_image_decoder()));
    auto menus = std::make_unique<shell::groups::MenuGroup>(
        std::make_unique<gtk::GtkMenuPresenter>(state.registry));
    // The tray has no window of its own: its predefined items act on the first window.
    const std::string tray_window = config.windows.empty() ? "main" : config.windows.front().label;
    groups.push_back(shell::groups::make_tray_group(
        gtk::make_desktop_tray(),
        [menu_group = menus.get(), tray_window](shell::groups::MenuNode& item) {
            menu_group->pick(item, tray_window);
        }));
    groups.push_back(std::move(menus));
    if (auto installed = host.install_builtin_groups(std::move(groups)); !installed) {
        g_object_unref(application);
        return installed;
    }
    add_shortcuts(application);
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), &state);
    g_signal_connect(application, "shutdown", G_CALLBACK(on_shutdown), &state);

    // Command-line arguments are never handed to GTK: they change nothing.
    const int status = g_application_run(G_APPLICATION(application), 0, nullptr);
    g_object_unref(application);
    if (status != 0) {
        return std::unexpected("the event loop ended with status " + std::to_string(status));
    }
    return {};
}

} // namespace zorvia::shell
