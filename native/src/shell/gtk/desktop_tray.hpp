#pragma once

#include <memory>

#include "shell/groups/tray_port.hpp"

namespace zorvia::shell::gtk {

// Tray icons on the session bus, speaking StatusNotifierItem with a dbusmenu menu. Without a
// session bus or a watcher on it, every icon is refused with one clear text.
std::unique_ptr<groups::TrayBackend> make_desktop_tray();

} // namespace zorvia::shell::gtk
