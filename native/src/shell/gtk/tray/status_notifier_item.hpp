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
    bool item_is_menu = false; // what the page asked for
    bool has_menu = false;     // whether the menu holds a row to pick
    VariantPtr pixmaps;        // a(iiay)
};

// Whether hosts are told to open the menu on a primary click: only when there is one to open,
// since a host that does so never calls Activate.
bool shows_menu_on_primary(const StatusNotifierItemState& state);

// The item's property of that name, or null for a name it does not have.
VariantPtr item_property(const StatusNotifierItemState& state, std::string_view name);

// The status string hosts read: hidden icons are passive.
const char* item_status(const StatusNotifierItemState& state);

// A click a host passes on: Activate is the primary button, SecondaryActivate the middle one, and
// ContextMenu the one that asks for the item's menu.
struct ItemClick {
    enum class Button { Primary, Middle, Context };

    Button button = Button::Primary;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct ItemCallReply {
    VariantPtr reply;
    std::optional<ItemClick> click; // none for Scroll, which is acknowledged only
};

// Answers one org.kde.StatusNotifierItem method call from a host.
std::expected<ItemCallReply, DbusError> item_call(std::string_view method, GVariant* parameters);

} // namespace zorvia::shell::gtk::tray
