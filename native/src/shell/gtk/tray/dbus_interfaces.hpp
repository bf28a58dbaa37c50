#pragma once

#include <gio/gio.h>

namespace zorvia::shell::gtk::tray {

// The interfaces a tray icon exports, parsed once and kept for the life of the program.
GDBusInterfaceInfo* status_notifier_item_interface();
GDBusInterfaceInfo* dbusmenu_interface();

inline constexpr const char* watcher_bus_name = "org.kde.StatusNotifierWatcher";
inline constexpr const char* watcher_object_path = "/StatusNotifierWatcher";
inline constexpr const char* watcher_interface_name = "org.kde.StatusNotifierWatcher";

} // namespace zorvia::shell::gtk::tray
