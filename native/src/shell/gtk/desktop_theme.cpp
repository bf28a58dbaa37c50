/*
 * Sets GTK's dark preference from a pinned theme or from the desktop's reports, and announces
 * changes of the resulting theme. With a pin no DesktopAppearance is made, so the desktop is not
 * followed. Otherwise each report goes to apply, which writes the setting, reads the theme back
 * and compares it with shown_.
 */
#include "shell/gtk/desktop_theme.hpp"

#include <gtk/gtk.h>

namespace zorvia::shell::gtk {
namespace {

void set_prefer_dark(bool dark) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 dark ? TRUE : FALSE, nullptr);
}

} // namespace

std::string current_theme_name() {
    GtkSettings* settings = gtk_settings_get_default();
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &theme, nullptr);
    // A theme named "Adwaita-dark" counts as dark even with the preference off, so a Light report
    // need not change the result.
    const bool dark =
        prefer_dark != FALSE || (theme != nullptr && g_str_has_suffix(theme, "-dark"));
    g_free(theme);
    return dark ? "dark" : "light";
}

DesktopTheme::DesktopTheme(std::optional<config::Theme> pinned, Announce announce)
    : announce_(std::move(announce)) {
    gboolean prefer_dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                 nullptr);
    // Saved before anything here overwrites the setting, because NoPreference goes back to it.
    toolkit_prefers_dark_ = prefer_dark != FALSE;
    if (pinned) {
        set_prefer_dark(*pinned == config::Theme::Dark);
        shown_ = current_theme_name();
        return;
    }
    shown_ = current_theme_name();
    // The callback uses `this`; desktop_ is the last member and so is destroyed first, which ends
    // the reports while the others still exist.
    desktop_.emplace([this](appearance::ColorScheme scheme) { apply(scheme); });
}

void DesktopTheme::apply(appearance::ColorScheme scheme) {
    switch (scheme) {
    case appearance::ColorScheme::Dark:
        set_prefer_dark(true);
        break;
    case appearance::ColorScheme::Light:
        set_prefer_dark(false);
        break;
    case appearance::ColorScheme::NoPreference:
        // The user's own GTK configuration decides, as it did before.
        set_prefer_dark(toolkit_prefers_dark_);
        break;
    }
    if (auto now = current_theme_name(); now != shown_) {
        shown_ = std::move(now);
        announce_(shown_);
    }
}

} // namespace zorvia::shell::gtk
