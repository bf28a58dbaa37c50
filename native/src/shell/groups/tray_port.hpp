#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace zorvia::shell::groups {

class Image;
class MenuNode;

// What the desktop tells a tray icon's owner. Called on the main thread.
struct TrayIconEvents {
    // A click on the icon itself that the desktop passed on, at a screen point: button "Left",
    // "Middle" or "Right" (hosts that open the menu themselves pass nothing).
    std::function<void(std::string_view button, std::int32_t x, std::int32_t y)> clicked;
    // An item of the icon's menu was picked, by the id the page gave it.
    std::function<void(const std::string& item_id)> menu_item_picked;
};

// One icon in the desktop's tray, shown from creation until it is destroyed.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Null removes the picture.
    virtual void set_icon(std::shared_ptr<const Image> icon) = 0;
    virtual void set_tooltip(const std::string& text) = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void set_visible(bool visible) = 0;
    virtual void set_menu_on_left_click(bool on_left_click) = 0;
    // Null removes the menu. The icon follows later changes to the menu's items.
    virtual void set_menu(std::shared_ptr<MenuNode> menu) = 0;
};

// The platform's tray.
class TrayBackend {
public:
    using Created = std::function<void(std::expected<std::unique_ptr<TrayIcon>, std::string>)>;

    virtual ~TrayBackend() = default;
    // Tells `created` once, possibly later on the main thread, whether the desktop took the icon;
    // the failure is the text the page sees, e.g. when the desktop shows no tray icons.
    virtual void create(const std::string& id, TrayIconEvents events, Created created) = 0;
};

} // namespace zorvia::shell::groups
