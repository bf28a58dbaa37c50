#include "shell/gtk/tray/session_tray_backend.hpp"

#include <gio/gio.h>

#include "shell/gtk/gobject_ptr.hpp"

namespace zorvia::shell::gtk::tray {

std::expected<SessionTrayBackend, std::string> make_session_tray_backend() {
    GError* raw_error = nullptr;
    const GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    const GErrorPtr error(raw_error);
    if (address == nullptr) {
        return std::unexpected(no_tray_text);
    }
    return SessionTrayBackend(address.get());
}

std::expected<std::unique_ptr<StatusNotifierIcon>, std::string>
SessionTrayBackend::create_icon(std::string tray_id, TrayHandlers handlers,
                                TrayReadyHandler ready) const {
    GError* raw_error = nullptr;
    const auto connection = adopt(g_dbus_connection_new_for_address_sync(
        bus_address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error));
    const GErrorPtr error(raw_error);
    if (connection == nullptr) {
        return std::unexpected(no_tray_text);
    }
    return StatusNotifierIcon::create(connection.get(), std::move(tray_id), std::move(handlers),
                                      std::move(ready), StatusNotifierIcon::ConnectionUse::OwnedByIcon);
}

} // namespace zorvia::shell::gtk::tray
