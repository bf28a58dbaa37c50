/*
 * Puts RGBA pixels on an X11 window as its icon property. set_window_icon only records where the
 * pixels are and connects a handler. The handler does the work at realize, because the X window
 * that carries the property does not exist before then.
 */
#include "shell/gtk/window_icon.hpp"

#include <gdk/x11/gdkx.h>
#include <vector>

#include <X11/Xatom.h>

namespace zorvia::shell::gtk {
namespace {

constexpr int icon_side = 32;

void apply_on_realize(GtkWidget* widget, gpointer data) {
    const auto& rgba = *static_cast<std::string_view*>(data);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
    GdkDisplay* display = gtk_widget_get_display(widget);
    if (surface == nullptr || !GDK_IS_X11_DISPLAY(display) ||
        rgba.size() != std::size_t{icon_side} * icon_side * 4) {
        return;
    }
    // _NET_WM_ICON: width, height, then ARGB pixels, each in a long.
    std::vector<unsigned long> property{icon_side, icon_side};
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const auto channel = [&](std::size_t at) {
            return static_cast<unsigned char>(rgba[i + at]);
        };
        // Packs alpha, red, green and blue from high bits to low: the bytes 11 22 33 FF become
        // FF112233.
        property.push_back((static_cast<unsigned long>(channel(3)) << 24U) |
                           (static_cast<unsigned long>(channel(0)) << 16U) |
                           (static_cast<unsigned long>(channel(1)) << 8U) | channel(2));
    }
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    XChangeProperty(xdisplay, gdk_x11_surface_get_xid(surface),
                    gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_ICON"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(property.data()),
                    static_cast<int>(property.size()));
}

} // namespace

void set_window_icon(GtkWindow* window, std::string_view rgba) {
    // Only the view is copied: the pixel bytes must stay valid until the window is realized, and a
    // call after that has no effect until it is realized again.
    auto* pixels = new std::string_view(rgba);
    g_signal_connect_data(
        window, "realize", G_CALLBACK(apply_on_realize), pixels,
        [](gpointer data, GClosure*) { delete static_cast<std::string_view*>(data); },
        G_CONNECT_AFTER);
}

} // namespace zorvia::shell::gtk
