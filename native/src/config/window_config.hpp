/*
 * Describes a window as plain data in which each member has a default or may stay unset, so code
 * that builds one sets just what differs. An optional keeps "not set" apart from false, zero or an
 * empty text; a plain member always carries a value. Nothing here checks members against each
 * other.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zorvia::config {

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class Theme { Light, Dark };

// A point is given whole, unlike the window's own x and y, which can be set one without the other.
struct Position {
    double x = 0;
    double y = 0;
};

// One entry of the window list. Unset options leave the shell's own behaviour in place.
struct WindowConfig {
    // Entries that do not set a label all carry "main", so a second window needs one of its own.
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";
    std::string title = "Zorvia";
    std::optional<std::string> user_agent;
    // The main window in app_config.cpp replaces this 800 by 600 with 1280 by 800.
    double width = 800;
    double height = 600;
    // Optional because 0 is a real coordinate and could not stand for "not set".
    std::optional<double> x;
    std::optional<double> y;
    bool center = false;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    // Three states: unset is not the same as false, so test has_value() before reading it.
    std::optional<bool> prevent_overflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool focus = true;
    bool focusable = true;
    bool visible = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<Theme> theme;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    bool hidden_title = false;
    std::optional<Position> traffic_light_position;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> window_classname;
    std::optional<std::string> parent;
    std::optional<std::string> window_effects;
    std::optional<std::string> background_color;
    bool drag_drop_enabled = true;
    bool accept_first_mouse = false;
    bool incognito = false;
    std::optional<std::string> proxy_url;
    std::optional<std::string> additional_browser_args;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<bool> background_throttling;
    // Worded as a negative, so false leaves scripts on.
    bool javascript_disabled = false;
    bool allow_link_preview = true;
    bool disable_input_accessory_view = false;
    std::optional<std::string> data_directory;
    std::optional<std::string> data_store_identifier;
    // Needs no optional, as the enum has its own Default value.
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
};

} // namespace zorvia::config
