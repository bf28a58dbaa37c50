#pragma once

#include <string_view>

#include <gtk/gtk.h>

namespace zorvia::shell::gtk {

// Gives the window the default icon's pixels (32 x 32 RGBA). X11 takes them as the window's
// icon property; other displays find the icon through the application id instead.
void set_window_icon(GtkWindow* window, std::string_view rgba);

} // namespace zorvia::shell::gtk
