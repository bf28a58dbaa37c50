#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include "shell/groups/menu_model.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace zorvia::shell::gtk {

// Told when the user picks an item of a built menu.
using MenuPickCallback = std::function<void(groups::MenuNode& item)>;

// A page menu translated for GTK: the menu model, the actions its rows name (one action group per
// shown menu), the rows GTK 4.8 cannot draw itself and the shortcuts of page items.
struct GtkMenu {
    struct IconRow {
        std::string custom_id; // the row's "custom" attribute
        GObjectPtr<GtkWidget> widget;
    };
    struct Shortcut {
        std::string action; // detailed: "<prefix>.<name>"
        std::string accelerator;
    };

    GObjectPtr<GMenu> model;
    GObjectPtr<GSimpleActionGroup> actions;
    std::vector<IconRow> icon_rows;
    std::vector<Shortcut> shortcuts;
};

// Separators split the rows into sections; items a Linux desktop has no use for (Hide, HideOthers,
// ShowAll, Services, BringAllToFront) are left out. The actions live under `prefix`. Predefined
// edit items show their usual shortcut but never bind it: the page keeps its keys.
GtkMenu build_gtk_menu(const groups::MenuNode& root, std::string_view prefix,
                       MenuPickCallback on_pick);

// Gives the popover (or the bar) the rows it has to draw from our own widgets.
void add_icon_rows(GtkPopoverMenu* popover, const GtkMenu& menu);
void add_icon_rows(GtkPopoverMenuBar* bar, const GtkMenu& menu);

} // namespace zorvia::shell::gtk
