#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/tray/tray_image.hpp"

namespace zorvia::shell::gtk::tray {

// A snapshot of one row of a tray menu, as the menu model hands it over. Entries with children
// open a submenu.
struct TrayMenuEntry {
    enum class Type { Normal, Separator, Check };

    std::string item_id{}; // the page's id, reported back when the row is clicked
    std::string label{};
    bool enabled = true;
    bool visible = true;
    Type type = Type::Normal;
    bool checked = false;
    std::optional<TrayImage> icon{};
    // One key combination, modifiers first: {"Control", "Shift", "q"}.
    std::vector<std::string> shortcut_keys{};
    std::vector<TrayMenuEntry> children{};
};

} // namespace zorvia::shell::gtk::tray
