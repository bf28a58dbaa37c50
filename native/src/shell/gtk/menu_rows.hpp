#pragma once

#include <string>
#include <string_view>

#include "shell/groups/menu_model.hpp"

namespace zorvia::shell::gtk {

// Whether a predefined item means anything on a Linux desktop; Hide, HideOthers, ShowAll,
// Services and BringAllToFront do not, so menus here leave them out.
bool shown_on_linux(groups::PredefinedKind kind);

// GTK and dbusmenu read "_" as a mnemonic mark; page text means it literally.
std::string row_label(std::string_view text);

} // namespace zorvia::shell::gtk
