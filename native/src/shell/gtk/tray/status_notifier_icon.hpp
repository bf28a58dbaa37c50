#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "shell/gtk/tray/status_notifier_item.hpp"
#include "shell/gtk/tray/tray_image.hpp"
#include "shell/gtk/tray/tray_menu_entry.hpp"

namespace zorvia::shell::gtk::tray {

// The one text every failure to show a tray icon gives: no watcher, or no session bus at all.
inline constexpr const char* no_tray_text =
    "This desktop shows no tray icons: no StatusNotifierWatcher is running on the session bus.";

struct TrayHandlers {
    // A click on the icon that the host passed on, at screen coordinates. Hosts that open the menu
    // on their own pass nothing.
    std::function<void(const ItemClick& click)> on_click;
    // A click on a menu row, with the page's item id.
    std::function<void(const std::string& item_id)> on_menu_item_clicked;
};

// Hears once whether the watcher took the icon: nothing, or the text a page sees.
using TrayReadyHandler = std::function<void(std::expected<void, std::string>)>;

// One tray icon on a D-Bus connection: a StatusNotifierItem with its dbusmenu menu, under the
// bus name org.kde.StatusNotifierItem-<pid>-<n>. Main thread only. Registration runs
// asynchronously (owning the name, finding the watcher, registering), so creating never blocks the
// main loop; `ready` reports its outcome, and a watcher that restarts gets the icon again.
// Destroying the icon unexports its objects, releases the name (the watcher drops the item when the
// name leaves the bus) and drops every subscription; no handler is called after that.
//
// Hosts read the item at /StatusNotifierItem of the name's owner, so a connection holds one icon;
// each icon gets its own connection (see SessionTrayBackend).
class StatusNotifierIcon {
public:
    enum class ConnectionUse { Shared, OwnedByIcon };

    // With OwnedByIcon the icon closes the connection when it goes.
    static std::expected<std::unique_ptr<StatusNotifierIcon>, std::string>
    create(GDBusConnection* connection, std::string tray_id, TrayHandlers handlers,
           TrayReadyHandler ready, ConnectionUse use = ConnectionUse::Shared);

    StatusNotifierIcon(const StatusNotifierIcon&) = delete;
    StatusNotifierIcon& operator=(const StatusNotifierIcon&) = delete;
    ~StatusNotifierIcon();

    // No icon (nullopt) shows the host's placeholder.
    void set_icon(const std::optional<TrayImage>& icon);
    void set_title(std::string title);
    void set_tooltip(std::string tooltip);
    void set_visible(bool visible);
    // Asks hosts to open the menu on a primary click instead of activating, while the menu has a
    // row to pick; without one a primary click reaches on_click.
    void set_item_is_menu(bool item_is_menu);
    // A host that asks the item for its menu (ContextMenu, or Activate while the item is a menu)
    // is answered with ItemActivationRequested for the menu's root, which dbusmenu clients take
    // as a request to open it: the item draws no menu of its own.
    void set_menu(const std::vector<TrayMenuEntry>& entries);

    const std::string& bus_name() const;

    struct State;

private:
    explicit StatusNotifierIcon(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

} // namespace zorvia::shell::gtk::tray
