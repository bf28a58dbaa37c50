#pragma once

#include "shell/groups/menu_model.hpp"
#include "shell/gtk/main_window.hpp"

namespace zorvia::shell::gtk {

// Runs a predefined item's action on the window its menu belongs to. Edit actions go to that
// window's web view, so the page's own handling of the keys stays untouched.
void run_predefined_action(groups::PredefinedKind action, MainWindow& window);

// The About dialog, over `parent` when there is one.
void show_about_dialog(const groups::AboutMetadata& about, GtkWindow* parent);

} // namespace zorvia::shell::gtk
