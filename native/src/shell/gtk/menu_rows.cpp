#include "shell/gtk/menu_rows.hpp"

namespace zorvia::shell::gtk {

bool shown_on_linux(groups::PredefinedKind kind) {
    switch (kind) {
    case groups::PredefinedKind::Hide:
    case groups::PredefinedKind::HideOthers:
    case groups::PredefinedKind::ShowAll:
    case groups::PredefinedKind::Services:
    case groups::PredefinedKind::BringAllToFront:
        return false;
    default:
        return true;
    }
}

std::string row_label(std::string_view text) {
    std::string label;
    for (const char c : text) {
        label += c;
        if (c == '_') {
            label += '_';
        }
    }
    return label;
}

} // namespace zorvia::shell::gtk
