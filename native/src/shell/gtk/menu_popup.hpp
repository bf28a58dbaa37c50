#pragma once

#include <memory>
#include <optional>

#include <webkit/webkit.h>

#include "shell/groups/menu_group.hpp"
#include "shell/gtk/menu_model_builder.hpp"

namespace zorvia::shell::gtk {

// Opens `menu` as a popover over the web view at `at` (CSS pixels, scaled by the view's zoom), or
// where the pointer is. The engine's own context menu gives way to it: one already open closes,
// and the one the same right click would open next is not shown.
void show_menu_popup(WebKitWebView* view, const groups::MenuNode& menu,
                     std::optional<groups::MenuPoint> at, MenuPickCallback on_pick);

} // namespace zorvia::shell::gtk
