/*
 * Tests kind and enabled state before changing anything, and flips a Check item ahead of the
 * event, so whoever reads the state on hearing it gets the new one.
 */
#include "shell/groups/menu_activation.hpp"

namespace zorvia::shell::groups {

bool activate_menu_item(MenuNode& item, bridge::ServiceHost& host) {
    const bool page_item = item.kind() == MenuKind::Normal || item.kind() == MenuKind::Check ||
                           item.kind() == MenuKind::Icon;
    if (!page_item || !item.enabled()) {
        return false;
    }
    if (item.kind() == MenuKind::Check) {
        item.set_checked(!item.checked());
    }
    host.emit_event("menu", nlohmann::ordered_json(item.id()));
    return true;
}

} // namespace zorvia::shell::groups
