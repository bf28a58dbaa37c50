/*
 * Starts a window move from a press inside the page. Two paths meet in one record attached to the
 * web view: GTK's button events fill and clear it, and a message from the injected script asks for
 * the move. Nothing in the message itself is used, so device, position and time come from the
 * record. The view owns the record, and both callbacks depend on it.
 */
#include "shell/gtk/window_move.hpp"

#include <string>

#include <gtk/gtk.h>

#include "js/embedded_scripts.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace zorvia::shell::gtk {
namespace {

// The signal connected below spells this name out as its detail, so the two must change together.
constexpr const char* handler_name = "zorviaDrag";
constexpr const char* bridge_world = "zorvia";

// The main button's press while it is held, as GTK delivered it to the web view.
struct HeldPress {
    GtkWidget* view = nullptr;
    // Doubles as the held flag: while it is empty the other fields are stale and no move may
    // start.
    GObjectPtr<GdkDevice> device;
    double x = 0; // surface coordinates
    double y = 0;
    guint32 time = 0;
};

gboolean on_event(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    auto& held = *static_cast<HeldPress*>(data);
    const GdkEventType type = gdk_event_get_event_type(event);
    if (type == GDK_BUTTON_PRESS && gdk_button_event_get_button(event) == GDK_BUTTON_PRIMARY) {
        held.device = retain(gdk_event_get_device(event));
        gdk_event_get_position(event, &held.x, &held.y);
        held.time = gdk_event_get_time(event);
    } else if (type == GDK_BUTTON_RELEASE || type == GDK_GRAB_BROKEN) {
        held.device.reset();
    }
    return FALSE; // the web view still gets every event
}

constexpr const char* held_press_key = "zorvia-held-press";

void on_drag_press(WebKitUserContentManager*, JSCValue*, gpointer view) {
    auto& held = *static_cast<HeldPress*>(g_object_get_data(G_OBJECT(view), held_press_key));
    if (!held.device) {
        return; // released already: a move now would follow no button
    }
    GtkNative* native = gtk_widget_get_native(held.view);
    GdkSurface* surface = native != nullptr ? gtk_native_get_surface(native) : nullptr;
    if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) {
        return;
    }
    gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), held.device.get(), GDK_BUTTON_PRIMARY, held.x,
                            held.y, held.time);
    // Uses up the press, so a second message during the same hold starts no second move.
    held.device.reset();
}

} // namespace

void attach_window_move(WebKitWebView* view, WebKitUserContentManager* manager) {
    auto* held = new HeldPress();
    held->view = GTK_WIDGET(view);
    // Tied to the view before any handler is connected, because on_drag_press expects to find it
    // under this key.
    g_object_set_data_full(G_OBJECT(view), held_press_key, held,
                           [](gpointer data) { delete static_cast<HeldPress*>(data); });

    GtkEventController* events = gtk_event_controller_legacy_new();
    // The capture phase comes before the web view's own handling, so the press is recorded even if
    // the view then consumes the event.
    gtk_event_controller_set_propagation_phase(events, GTK_PHASE_CAPTURE);
    g_signal_connect(events, "event", G_CALLBACK(on_event), held);
    gtk_widget_add_controller(GTK_WIDGET(view), events);

    WebKitUserScript* script = webkit_user_script_new_for_world(
        std::string(js::drag_press()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(manager, handler_name,
                                                                bridge_world);
    // Disconnected when the view goes, and the press record with it.
    g_signal_connect_object(manager, "script-message-received::zorviaDrag",
                            G_CALLBACK(on_drag_press), view, G_CONNECT_DEFAULT);
}

} // namespace zorvia::shell::gtk
