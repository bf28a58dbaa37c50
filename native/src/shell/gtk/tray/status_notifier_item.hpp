#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/gtk/tray/gvariant_ptr.hpp"

namespace zorvia::shell::gtk::tray {

inline constexpr const char* item_object_path = "/StatusNotifierItem";
inline constexpr const char* menu_object_path = "/MenuBar";

// What the org.kde.StatusNotifierItem object shows of one tray icon.
struct StatusNotifierItemState {
    std::string id;
    std::string title;
    std::string tooltip;
    bool visible = true;
    bool item_is_menu = false;
    VariantPtr pixmaps; // a(iiay)
};

// The item's property of that name, or null for a name it does not have.
VariantPtr item_property(const StatusNotifierItemState& state, std::string_view name);

// The status string hosts read: hidden icons are passive.
const char* item_status(const StatusNotifierItemState& state);

struct ItemActivation {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct ItemCallReply {
    VariantPtr reply;
    std::optional<ItemActivation> activated; // set by Activate (a primary click)
};

// Answers one org.kde.StatusNotifierItem method call from a host. SecondaryActivate, ContextMenu
// and Scroll are acknowledged: hosts open the exported menu on their own.
std::expected<ItemCallReply, DbusError> item_call(std::string_view method, GVariant* parameters);

} // namespace zorvia::shell::gtk::tray
