#pragma once

#include <expected>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/tray/status_notifier_icon.hpp"

namespace zorvia::shell::gtk::tray {

// Tray icons on the user's session bus. Each icon gets a connection of its own, because hosts
// find an icon at /StatusNotifierItem of its bus name's owner.
class SessionTrayBackend {
public:
    explicit SessionTrayBackend(std::string bus_address) : bus_address_(std::move(bus_address)) {}

    // Connects (a short blocking handshake on a local socket), then registers asynchronously:
    // `ready` tells whether a watcher took the icon. Fails with no_tray_text when the bus is gone.
    std::expected<std::unique_ptr<StatusNotifierIcon>, std::string>
    create_icon(std::string tray_id, TrayHandlers handlers, TrayReadyHandler ready) const;

private:
    std::string bus_address_;
};

// A new client connection to the bus at `address`; the bus's error message when it cannot be had.
std::expected<GObjectPtr<GDBusConnection>, std::string> connect_to_bus(const std::string& address);

// Finds the session bus; without one, the refusal no_tray_text.
std::expected<SessionTrayBackend, std::string> make_session_tray_backend();

} // namespace zorvia::shell::gtk::tray
