#pragma once

#include "bridge/service.hpp"
#include "shell/groups/menu_model.hpp"

namespace zorvia::shell::groups {

// What picking a page's menu item does, wherever it was picked (a window's menu or the tray): a
// Check item flips its state first, then every page hears the "menu" event with the item's id.
// Disabled items, menus and separators do nothing. Predefined items send no event either: their
// action belongs to the application, and whoever shows the menu runs it. Main thread only.
// Returns whether the event was sent.
bool activate_menu_item(MenuNode& item, bridge::ServiceHost& host);

} // namespace zorvia::shell::groups
