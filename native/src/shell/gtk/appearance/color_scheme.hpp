#pragma once

#include <optional>
#include <string_view>

#include <glib.h>

namespace zorvia::shell::gtk::appearance {

// The desktop's light or dark preference, in the settings portal's terms.
enum class ColorScheme { NoPreference, Dark, Light };

// The portal's "color-scheme" out of what another process sent: a ReadOne reply "(v)", a Read
// reply "(v)" whose variant holds one more variant, or a SettingChanged value. The number inside
// is 0 (no preference), 1 (dark) or 2 (light); anything else, or any other shape, is no answer.
std::optional<ColorScheme> portal_color_scheme(GVariant* value);

// GNOME's own "color-scheme" setting: "default", "prefer-dark" or "prefer-light".
std::optional<ColorScheme> gnome_color_scheme(std::string_view value);

} // namespace zorvia::shell::gtk::appearance
