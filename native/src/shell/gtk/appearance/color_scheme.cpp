/*
 * Translates a portal's D-Bus value or a GNOME setting string into one ColorScheme. Unknown input
 * gives nullopt, not NoPreference, so a caller can tell a missing answer from a desktop that
 * states no preference.
 */
#include "shell/gtk/appearance/color_scheme.hpp"

#include "shell/gtk/tray/gvariant_ptr.hpp"

namespace zorvia::shell::gtk::appearance {

std::optional<ColorScheme> portal_color_scheme(GVariant* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    // Takes a reference of its own, because the unwrapping below replaces `current` while the
    // caller keeps its value.
    tray::VariantPtr current = tray::own_variant(g_variant_ref(value));
    // A reply tuple holds one value; the older Read method boxes it once more. Two boxes at most:
    // a peer cannot make this walk deep.
    if (g_variant_is_of_type(current.get(), G_VARIANT_TYPE("(v)"))) {
        current = tray::own_variant(g_variant_get_child_value(current.get(), 0));
    }
    // A Read reply holding 1 takes two rounds to reach the number and gives Dark; a ReadOne reply
    // takes one, a bare number none.
    for (int box = 0; box < 2 && g_variant_is_of_type(current.get(), G_VARIANT_TYPE_VARIANT);
         ++box) {
        current = tray::own_variant(g_variant_get_variant(current.get()));
    }
    if (!g_variant_is_of_type(current.get(), G_VARIANT_TYPE_UINT32)) {
        return std::nullopt;
    }
    switch (g_variant_get_uint32(current.get())) {
    case 0:
        return ColorScheme::NoPreference;
    case 1:
        return ColorScheme::Dark;
    case 2:
        return ColorScheme::Light;
    default:
        return std::nullopt;
    }
}

std::optional<ColorScheme> gnome_color_scheme(std::string_view value) {
    if (value == "default") {
        return ColorScheme::NoPreference;
    }
    if (value == "prefer-dark") {
        return ColorScheme::Dark;
    }
    if (value == "prefer-light") {
        return ColorScheme::Light;
    }
    return std::nullopt;
}

} // namespace zorvia::shell::gtk::appearance
