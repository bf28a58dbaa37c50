/*
 * Answers a page's questions about windows and web views by mapping command names to small
 * functions over GTK, GDK and Xlib. Both make functions build the same service class and differ in
 * the group name, query table and page script they hand it. A call is looked up in the table, its
 * window is resolved through the registry, and the result or error goes back through the call's
 * responder. GTK measures in logical units, so sizes and monitor geometry are multiplied by the
 * scale factor on the way out. The registry is held by reference and must outlive the services.
 */
#include "shell/gtk/window_groups.hpp"

#include <cmath>
#include <functional>
#include <gdk/x11/gdkx.h>
#include <map>

#include "core/command_args.hpp"
#include "js/embedded_scripts.hpp"
#include "shell/gtk/desktop_theme.hpp"

namespace zorvia::shell::gtk {
namespace {

using core::CommandArgs;
using nlohmann::json;

// Turns a logical size into device pixels, each side rounded to the nearest whole number: 800 by
// 600 at scale 2 becomes 1600 by 1200.
json physical(double width, double height, double scale) {
    return {{"width", std::lround(width * scale)}, {"height", std::lround(height * scale)}};
}

json point(long x, long y) {
    return {{"x", x}, {"y", y}};
}

// A window that is not realized has no surface, so the factor falls back to 1 and sizes come out
// in logical units.
double scale_of(GtkWidget* widget) {
    GdkSurface* surface = gtk_native_get_surface(gtk_widget_get_native(widget));
    return surface != nullptr ? gdk_surface_get_scale_factor(surface) : 1.0;
}

// Guards the gdk_x11 and Xlib calls, which accept only X11 objects. It asks the widget's own
// display, so it reflects the backend really in use.
bool on_x11(GtkWidget* widget) {
    return GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget));
}

// The surface's top-left corner on the screen. Only X11 tells windows where they are: Wayland
// keeps positions to the compositor, and a made-up origin would send pages astray.
CommandResult screen_position(GtkWindow* window) {
    // The display is checked before the surface, so on Wayland the caller gets the lasting reason
    // even when the window is not shown.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!on_x11(GTK_WIDGET(window))) {
        return command_error("the window position is not available on this display");
    }
    if (surface == nullptr) {
        return command_error("the window is not shown yet");
    }
    Display* xdisplay = gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(window)));
    int x = 0;
    int y = 0;
    ::Window child = 0;
    // Maps the surface's own corner (0, 0) into root window coordinates. X11 already counts in
    // device pixels, so the result is not multiplied by the scale.
    XTranslateCoordinates(xdisplay, gdk_x11_surface_get_xid(surface), DefaultRootWindow(xdisplay),
                          0, 0, &x, &y, &child);
    return point(x, y);
}

// GDK gives the geometry in logical units, so origin and size are both scaled: a 1920 by 1080 area
// at x 1920 with scale 2 is reported as 3840 by 2160 at x 3840.
json monitor_json(GdkMonitor* monitor) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const double scale = gdk_monitor_get_scale_factor(monitor);
    const char* connector = gdk_monitor_get_connector(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    const json size = physical(area.width, area.height, scale);
    const json position = point(std::lround(area.x * scale), std::lround(area.y * scale));
    return {{"name", connector != nullptr ? json(connector)
                     : model != nullptr   ? json(model)
                                          : json(nullptr)},
            {"size", size},
            {"position", position},
            {"workArea", {{"position", position}, {"size", size}}},
            {"scaleFactor", scale}};
}

// Collects borrowed pointers: they are good only while the display's list still holds the
// monitors, so callers use them at once and do not store them.
std::vector<GdkMonitor*> monitors(GdkDisplay* display) {
    std::vector<GdkMonitor*> found;
    GListModel* list = gdk_display_get_monitors(display);
    for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
        auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(list, i));
        found.push_back(monitor);
        g_object_unref(monitor); // the list keeps its own reference
    }
    return found;
}

// Tests one bit of the toplevel's state mask. A window without a surface counts as not having the
// state.
bool toplevel_state(GtkWindow* window, GdkToplevelState flag) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    return surface != nullptr && GDK_IS_TOPLEVEL(surface) &&
           (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & flag) != 0;
}

using Query = std::function<CommandResult(MainWindow&, const CommandArgs&)>;

class WindowGroup final : public bridge::Service {
public:
    WindowGroup(WindowRegistry& registry, std::string name,
                std::map<std::string, Query, std::less<>> queries,
                std::optional<bridge::PageScript> script)
        : registry_(registry), name_(std::move(name)), queries_(std::move(queries)),
          script_(std::move(script)) {}

    std::string_view name() const override { return name_; }
    std::expected<void, std::string> setup(const json*, bridge::ServiceHost& host) override {
        // Lets the rest of the shell send page events through the registry. The function keeps a
        // reference to the host, so the host must outlive its use; a later setup on the same
        // registry replaces it.
        registry_.emit_event = [&host](std::string_view event,
                                       const nlohmann::ordered_json& payload) {
            host.emit_event(event, payload);
        };
        return {};
    }
    std::optional<bridge::PageScript> page_script() const override { return script_; }

    // GTK lives on the main thread, where calls arrive: the queries answer there directly.
    bridge::CommandThread command_thread() const override { return bridge::CommandThread::Caller; }

    // Returns false only for a command missing from the table, leaving the call unanswered. On the
    // other paths it responds exactly once, with a result or an error, and returns true.
    bool handle(bridge::Invocation& call) override {
        const auto query = queries_.find(call.command);
        if (query == queries_.end()) {
            return false;
        }
        const CommandArgs args(call.command, call.args);
        auto label = args.optional<std::string>("label");
        if (!label) {
            call.responder.respond(command_error(label.error()));
            return true;
        }
        // Without a label argument the call is about the window it came from; an explicit label
        // may name another open window.
        const std::string wanted = label->value_or(std::string(call.webview->window_label()));
        MainWindow* window = registry_.find(wanted);
        if (window == nullptr) {
            call.responder.respond(command_error("window not found: " + wanted));
            return true;
        }
        call.responder.respond(query->second(*window, args));
        return true;
    }

private:
    WindowRegistry& registry_;
    std::string name_;
    std::map<std::string, Query, std::less<>> queries_;
    std::optional<bridge::PageScript> script_;
};

// Wraps a yes-or-no reader of the GTK window as a query, so simple state commands need no argument
// or error handling of their own. The returned function owns the reader.
Query flag(std::function<bool(GtkWindow*)> read) {
    return [read = std::move(read)](MainWindow& window, const CommandArgs&) -> CommandResult {
        return json(read(window.window()));
    };
}

// The entries run only after handle has found an open window, so they use its GTK window without a
// null check. A state the display cannot report comes back as an error rather than a guess.
std::map<std::string, Query, std::less<>> window_queries(WindowRegistry& registry) {
    std::map<std::string, Query, std::less<>> queries{
        {"title",
         [](MainWindow& w, const CommandArgs&) -> CommandResult {
             return json(gtk_window_get_title(w.window()));
         }},
        {"scale_factor",
         [](MainWindow& w, const CommandArgs&) -> CommandResult {
             return json(scale_of(GTK_WIDGET(w.window())));
         }},
        {"inner_size",
         [](MainWindow& w, const CommandArgs&) -> CommandResult {
             // The inner size is that of the web view alone, so a menu bar above it is not
             // counted; the outer size measures the whole GTK window.
             GtkWidget* content = GTK_WIDGET(w.webview());
             return physical(gtk_widget_get_width(content), gtk_widget_get_height(content),
                             scale_of(content));
         }},
        {"outer_size",
         [](MainWindow& w, const CommandArgs&) -> CommandResult {
             GtkWidget* window = GTK_WIDGET(w.window());
             return physical(gtk_widget_get_width(window), gtk_widget_get_height(window),
                             scale_of(window));
         }},
        {"inner_position",
         [](MainWindow& w, const CommandArgs&) -> CommandResult {
             return screen_position(w.window());
         }},
        {"outer_position",
         [](MainWindow& w, const CommandArgs&) -> CommandResult {
             return screen_position(w.window());
         }},
        {"is_fullscreen", flag([](GtkWindow* w) { return gtk_window_is_fullscreen(w) != FALSE; })},
        {"is_maximized", flag([](GtkWindow* w) { return gtk_window_is_maximized(w) != FALSE; })},
        {"is_minimized",
         [](MainWindow& w, const CommandArgs&) -> CommandResult {
             // Wayland never tells a client that its window was minimized.
             if (!on_x11(GTK_WIDGET(w.window()))) {
                 return command_error("the minimized state is not available on this display");
             }
             return json(toplevel_state(w.window(), GDK_TOPLEVEL_STATE_MINIMIZED));
         }},
        {"is_focused", flag([](GtkWindow* w) { return gtk_window_is_active(w) != FALSE; })},
        {"is_decorated", flag([](GtkWindow* w) { return gtk_window_get_decorated(w) != FALSE; })},
        {"is_resizable", flag([](GtkWindow* w) { return gtk_window_get_resizable(w) != FALSE; })},
        {"is_maximizable", flag([](GtkWindow* w) { return gtk_window_get_resizable(w) != FALSE; })},
        {"is_minimizable", flag([](GtkWindow*) { return true; })},
        {"is_closable", flag([](GtkWindow* w) { return gtk_window_get_deletable(w) != FALSE; })},
        {"is_visible",
         flag([](GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE; })},
        {"is_enabled",
         flag([](GtkWindow* w) { return gtk_widget_get_sensitive(GTK_WIDGET(w)) != FALSE; })},
        // The program never keeps a window above others.
        {"is_always_on_top", flag([](GtkWindow*) { return false; })},
        {"theme",
         [](MainWindow&, const CommandArgs&) -> CommandResult {
             return json(current_theme_name());
         }},
        {"internal_toggle_maximize",
         [](MainWindow& w, const CommandArgs&) -> CommandResult {
             // A window of fixed size is left as it is. The reply is null either way, so the page
             // cannot tell from it whether anything changed.
             if (gtk_window_get_resizable(w.window())) {
                 gtk_window_is_maximized(w.window()) ? gtk_window_unmaximize(w.window())
                                                     : gtk_window_maximize(w.window());
             }
             return json(nullptr);
         }},
        {"available_monitors",
         [](MainWindow& w, const CommandArgs&) -> CommandResult {
             json list = json::array();
             for (GdkMonitor* monitor : monitors(gtk_widget_get_display(GTK_WIDGET(w.window())))) {
                 list.push_back(monitor_json(monitor));
             }
             return list;
         }},
        {"primary_monitor",
         [](MainWindow& w, const CommandArgs&) -> CommandResult {
             // GDK's list marks no monitor as primary, so the first one stands in. With no
             // monitors the answer is null.
             const auto all = monitors(gtk_widget_get_display(GTK_WIDGET(w.window())));
             return all.empty() ? json(nullptr) : monitor_json(all.front());
         }},
        {"current_monitor",
         [](MainWindow& w, const CommandArgs&) -> CommandResult {
             GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w.window()));
             GdkMonitor* monitor =
                 surface == nullptr ? nullptr
                                    : gdk_display_get_monitor_at_surface(
                                          gtk_widget_get_display(GTK_WIDGET(w.window())), surface);
             return monitor == nullptr ? json(nullptr) : monitor_json(monitor);
         }},
        {"monitor_from_point",
         [](MainWindow& w, const CommandArgs& args) -> CommandResult {
             const auto x = args.required<double>("x");
             const auto y = args.required<double>("y");
             if (!x || !y) {
                 return command_error(!x ? x.error() : y.error());
             }
             for (GdkMonitor* monitor : monitors(gtk_widget_get_display(GTK_WIDGET(w.window())))) {
                 GdkRectangle area{};
                 gdk_monitor_get_geometry(monitor, &area);
                 const double scale = gdk_monitor_get_scale_factor(monitor);
                 // The point is in device pixels, so the monitor's logical bounds are scaled to
                 // match. The far edges are excluded so that side-by-side monitors do not both
                 // claim a pixel: at scale 1, a 1920-wide monitor at x 0 takes 1919, and its
                 // neighbour at x 1920 takes 1920.
                 if (*x >= area.x * scale && *x < (area.x + area.width) * scale &&
                     *y >= area.y * scale && *y < (area.y + area.height) * scale) {
                     return monitor_json(monitor);
                 }
             }
             return json(nullptr);
         }},
        {"cursor_position",
         [](MainWindow& w, const CommandArgs&) -> CommandResult {
             GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window()));
             if (!GDK_IS_X11_DISPLAY(display)) {
                 return command_error("the cursor position is not available on this display");
             }
             Display* xdisplay = gdk_x11_display_get_xdisplay(display);
             ::Window root = 0;
             ::Window child = 0;
             int x = 0;
             int y = 0;
             int window_x = 0;
             int window_y = 0;
             unsigned int mask = 0;
             // Asks the root window, so x and y are screen coordinates in device pixels and need
             // no scaling. Xlib fills the other outputs too, so they need variables although they
             // are not read.
             XQueryPointer(xdisplay, DefaultRootWindow(xdisplay), &root, &child, &x, &y, &window_x,
                           &window_y, &mask);
             return point(x, y);
         }},
    };
    queries.emplace("get_all_windows",
                    [&registry](MainWindow&, const CommandArgs&) -> CommandResult {
                        json labels = json::array();
                        for (const auto& window : registry.windows) {
                            // An entry can outlast its GTK window; such closed windows are left
                            // out, matching what the registry's find accepts.
                            if (window->window() != nullptr) {
                                labels.push_back(window->label());
                            }
                        }
                        return labels;
                    });
    return queries;
}

std::map<std::string, Query, std::less<>> webview_queries(WindowRegistry& registry) {
    return {
        {"get_all_webviews",
         [&registry](MainWindow&, const CommandArgs&) -> CommandResult {
             json webviews = json::array();
             for (const auto& window : registry.windows) {
                 if (window->webview() != nullptr) {
                     // A web view has no label of its own here: it goes by its window's, so both
                     // fields carry the same text.
                     webviews.push_back(
                         {{"windowLabel", window->label()}, {"label", window->label()}});
                 }
             }
             return webviews;
         }},
        {"webview_position",
         [](MainWindow& w, const CommandArgs&) -> CommandResult {
             // Relative to the window's content: a menu bar above the web view moves it down.
             GtkWidget* view = GTK_WIDGET(w.webview());
             GtkWidget* content = gtk_window_get_child(w.window());
             graphene_point_t origin{};
             const graphene_point_t zero{};
             // Maps the view's corner (0, 0) into the content widget's coordinates. Without
             // content, or when GTK finds no transform between the two, the answer is (0, 0). A
             // menu bar 30 units high at scale 2 gives y 60.
             if (content == nullptr || !gtk_widget_compute_point(view, content, &zero, &origin)) {
                 return point(0, 0);
             }
             const double scale = scale_of(view);
             return point(std::lround(origin.x * scale), std::lround(origin.y * scale));
         }},
        {"webview_size",
         [](MainWindow& w, const CommandArgs&) -> CommandResult {
             GtkWidget* view = GTK_WIDGET(w.webview());
             return physical(gtk_widget_get_width(view), gtk_widget_get_height(view),
                             scale_of(view));
         }},
        {"internal_toggle_devtools",
         [](MainWindow& w, const CommandArgs&) -> CommandResult {
             WebKitSettings* settings = webkit_web_view_get_settings(w.webview());
             if (!webkit_settings_get_enable_developer_extras(settings)) {
                 return json(nullptr); // the inspector is off in this build
             }
             WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.webview());
             // A web view attached to the inspector is taken as the sign that it is open, which
             // decides between closing and showing it.
             if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
                 webkit_web_inspector_close(inspector);
             } else {
                 webkit_web_inspector_show(inspector);
             }
             return json(nullptr);
         }},
    };
}

} // namespace

// Of the two groups only this one carries a page script, marked for the top frame only.
std::unique_ptr<bridge::Service> make_window_group(WindowRegistry& registry) {
    return std::make_unique<WindowGroup>(
        registry, "window", window_queries(registry),
        bridge::PageScript{.source = std::string(js::window_drag()), .top_frame_only = true});
}

std::unique_ptr<bridge::Service> make_webview_group(WindowRegistry& registry) {
    return std::make_unique<WindowGroup>(registry, "webview", webview_queries(registry),
                                         std::nullopt);
}

} // namespace zorvia::shell::gtk
