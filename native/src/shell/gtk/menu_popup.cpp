#include "shell/gtk/menu_popup.hpp"

#include <algorithm>

namespace zorvia::shell::gtk {
namespace {

constexpr const char* ours_key = "zorvia-page-menu";
constexpr const char* suppress_key = "zorvia-suppress-context-menu-until";
constexpr const char* hooked_key = "zorvia-context-menu-hooked";
// Long enough for the engine's context menu of the same click to arrive after the page's call.
constexpr gint64 suppress_microseconds = G_USEC_PER_SEC;

bool page_menu_open(GtkWidget* view) {
    for (GtkWidget* child = gtk_widget_get_first_child(view); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (g_object_get_data(G_OBJECT(child), ours_key) != nullptr &&
            gtk_widget_get_visible(child)) {
            return true;
        }
    }
    return false;
}

// A page that calls preventDefault on the contextmenu event gets no engine menu at all (WebKitGTK
// 2.50 then emits no signal). One that does not gets the signal after its popup call has arrived,
// since both travel in order from the web process: that signal is refused here.
gboolean on_engine_context_menu(WebKitWebView* view, WebKitContextMenu* /*menu*/,
                                WebKitHitTestResult* /*hit*/, gpointer /*data*/) {
    const auto until = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(view), suppress_key));
    const bool just_asked = static_cast<gint64>(until) > g_get_monotonic_time();
    g_object_set_data(G_OBJECT(view), suppress_key, nullptr);
    return just_asked || page_menu_open(GTK_WIDGET(view)) ? TRUE : FALSE;
}

// The engine's menu, when it opened before the page asked for its own.
void close_engine_menus(GtkWidget* view) {
    for (GtkWidget* child = gtk_widget_get_first_child(view); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_POPOVER(child) && g_object_get_data(G_OBJECT(child), ours_key) == nullptr) {
            gtk_popover_popdown(GTK_POPOVER(child));
        }
    }
}

void hold_back_engine_menu(WebKitWebView* view) {
    if (g_object_get_data(G_OBJECT(view), hooked_key) == nullptr) {
        g_signal_connect(view, "context-menu", G_CALLBACK(on_engine_context_menu), nullptr);
        g_object_set_data(G_OBJECT(view), hooked_key, GINT_TO_POINTER(1));
    }
    const gint64 until = g_get_monotonic_time() + suppress_microseconds;
    g_object_set_data(G_OBJECT(view), suppress_key, GSIZE_TO_POINTER(static_cast<gsize>(until)));
    close_engine_menus(GTK_WIDGET(view));
}

// Where the pointer is over the web view, in its own coordinates, kept inside it.
graphene_point_t pointer_position(GtkWidget* view) {
    graphene_point_t point{.x = 0, .y = 0};
    GtkNative* native = gtk_widget_get_native(view);
    GdkSurface* surface = native != nullptr ? gtk_native_get_surface(native) : nullptr;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (surface == nullptr || pointer == nullptr) {
        return point;
    }
    double surface_x = 0;
    double surface_y = 0;
    gdk_surface_get_device_position(surface, pointer, &surface_x, &surface_y, nullptr);
    double offset_x = 0;
    double offset_y = 0;
    gtk_native_get_surface_transform(native, &offset_x, &offset_y);
    double x = 0;
    double y = 0;
    if (gtk_widget_translate_coordinates(GTK_WIDGET(native), view, surface_x - offset_x,
                                         surface_y - offset_y, &x, &y)) {
        point.x = static_cast<float>(std::clamp(x, 0.0, double(gtk_widget_get_width(view))));
        point.y = static_cast<float>(std::clamp(y, 0.0, double(gtk_widget_get_height(view))));
    }
    return point;
}

} // namespace

void show_menu_popup(WebKitWebView* view, const groups::MenuNode& menu,
                     std::optional<groups::MenuPoint> at, MenuPickCallback on_pick) {
    hold_back_engine_menu(view);
    const GtkMenu built = build_gtk_menu(menu, "pagemenu", std::move(on_pick));
    GtkWidget* popover = gtk_popover_menu_new_from_model_full(G_MENU_MODEL(built.model.get()),
                                                              GTK_POPOVER_MENU_NESTED);
    g_object_set_data(G_OBJECT(popover), ours_key, GINT_TO_POINTER(1));
    add_icon_rows(GTK_POPOVER_MENU(popover), built);
    gtk_widget_insert_action_group(popover, "pagemenu", G_ACTION_GROUP(built.actions.get()));
    gtk_widget_set_parent(popover, GTK_WIDGET(view));

    graphene_point_t point{.x = 0, .y = 0};
    if (at) {
        const double zoom = webkit_web_view_get_zoom_level(view);
        point.x = static_cast<float>(at->x * zoom);
        point.y = static_cast<float>(at->y * zoom);
    } else {
        point = pointer_position(GTK_WIDGET(view));
    }
    const GdkRectangle target{
        .x = static_cast<int>(point.x), .y = static_cast<int>(point.y), .width = 1, .height = 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover), &target);
    gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
    gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
    gtk_widget_set_halign(popover, GTK_ALIGN_START);
    // Unparented once the row's action has run: "closed" comes before the action.
    g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* closed, gpointer) {
                         g_idle_add_full(
                             G_PRIORITY_DEFAULT_IDLE,
                             +[](gpointer data) -> gboolean {
                                 auto* widget = GTK_WIDGET(data);
                                 if (gtk_widget_get_parent(widget) != nullptr) {
                                     gtk_widget_unparent(widget);
                                 }
                                 return G_SOURCE_REMOVE;
                             },
                             g_object_ref(closed), g_object_unref);
                     }),
                     nullptr);
    // Shown once the popover has been styled and measured in its parent: a compositor that cannot
    // move a popup (xdg_popup without reposition) loses one that GTK must place a second time.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) -> gboolean {
            auto* widget = GTK_WIDGET(data);
            if (gtk_widget_get_parent(widget) != nullptr) {
                gtk_popover_popup(GTK_POPOVER(widget));
            }
            return G_SOURCE_REMOVE;
        },
        g_object_ref(popover), g_object_unref);
}

} // namespace zorvia::shell::gtk
