/*
 * Finds the session bus address once, then opens a separate connection to it for each icon and
 * passes that on to StatusNotifierIcon.
 */
#include "shell/gtk/tray/session_tray_backend.hpp"

namespace zorvia::shell::gtk::tray {

std::expected<GObjectPtr<GDBusConnection>, std::string> connect_to_bus(const std::string& address) {
    GError* raw_error = nullptr;
    // The message bus flag makes GIO say Hello to the bus, which assigns the unique name needed
    // before a connection can own names.
    auto connection = adopt(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error));
    const GErrorPtr error(raw_error);
    if (connection == nullptr) {
        return std::unexpected(error != nullptr ? std::string(error->message) : "no connection");
    }
    return connection;
}

std::expected<SessionTrayBackend, std::string> make_session_tray_backend() {
    GError* raw_error = nullptr;
    const GCharPtr address(
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    const GErrorPtr error(raw_error);
    // The bus error is kept only to be freed; callers get the common text instead.
    if (address == nullptr) {
        return std::unexpected(no_tray_text);
    }
    return SessionTrayBackend(address.get());
}

std::expected<std::unique_ptr<StatusNotifierIcon>, std::string>
SessionTrayBackend::create_icon(std::string tray_id, TrayHandlers handlers,
                                TrayReadyHandler ready) const {
    const auto connection = connect_to_bus(bus_address_);
    if (!connection) {
        return std::unexpected(no_tray_text);
    }
    // The local handle goes at the return, so the icon holds on through its own reference and, as
    // OwnedByIcon, closes the connection when it shuts down.
    return StatusNotifierIcon::create(connection->get(), std::move(tray_id), std::move(handlers),
                                      std::move(ready),
                                      StatusNotifierIcon::ConnectionUse::OwnedByIcon);
}

} // namespace zorvia::shell::gtk::tray
