/*
 * Two stateless helpers that decide whether a predefined item gets a row and escape label text for
 * GTK.
 */
#include "shell/gtk/menu_rows.hpp"

#include <algorithm>
#include <array>

namespace zorvia::shell::gtk {

bool shown_on_linux(groups::PredefinedKind kind) {
    using groups::PredefinedKind;
    constexpr std::array hidden = {PredefinedKind::Hide, PredefinedKind::HideOthers,
                                   PredefinedKind::ShowAll, PredefinedKind::Services,
                                   PredefinedKind::BringAllToFront};
    return std::ranges::find(hidden, kind) == hidden.end();
}

std::string row_label(std::string_view text) {
    std::string label;
    for (const char c : text) {
        label += c;
        // GTK draws a doubled underscore as one: "save_as" becomes "save__as" and shows as
        // "save_as".
        if (c == '_') {
            label += '_';
        }
    }
    return label;
}

} // namespace zorvia::shell::gtk
