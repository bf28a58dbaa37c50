#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/window_config.hpp"
#include "shell/gtk/appearance/desktop_appearance.hpp"

namespace zorvia::shell::gtk {

// The event pages receive when the theme changes; its payload is the new theme's name.
inline constexpr std::string_view theme_changed_event = "zorvia://theme-changed";

// "dark" or "light", as GTK draws the windows now. The web engine reads the same settings, so
// this is also what pages see as their preferred colour scheme.
std::string current_theme_name();

// Carries the desktop's light or dark preference into GTK's settings while the program runs, or
// pins the theme the window configuration names, and says when the theme has changed.
class DesktopTheme {
public:
    using Announce = std::function<void(std::string_view theme)>;

    DesktopTheme(std::optional<config::Theme> pinned, Announce announce);

private:
    void apply(appearance::ColorScheme scheme);

    Announce announce_;
    bool toolkit_prefers_dark_ = false; // what GTK's own settings said before we followed
    std::string shown_;
    std::optional<appearance::DesktopAppearance> desktop_;
};

} // namespace zorvia::shell::gtk
