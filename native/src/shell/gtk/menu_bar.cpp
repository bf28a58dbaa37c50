#include "shell/gtk/menu_bar.hpp"

#include "shell/gtk/main_thread.hpp"

namespace zorvia::shell::gtk {
namespace {
constexpr const char* action_prefix = "menubar";
}

MenuBar::MenuBar(MainWindow& window, std::shared_ptr<groups::MenuNode> menu,
                 MenuPickCallback on_pick)
    : window_(window), menu_(std::move(menu)), on_pick_(std::move(on_pick)) {
    bar_ = retain(gtk_popover_menu_bar_new_from_model(nullptr));
    subscription_ = menu_->subscribe([this](const groups::MenuNode& changed) {
        if (menu_->contains(changed)) {
            schedule_rebuild();
        }
    });
    rebuild();
    window_.set_menu_bar(bar_.get());
}

MenuBar::~MenuBar() {
    subscription_.reset();
    *alive_ = false;
    unbind_shortcuts();
    if (window_.window() != nullptr) {
        gtk_widget_insert_action_group(GTK_WIDGET(window_.window()), action_prefix, nullptr);
        window_.set_menu_bar(nullptr);
    }
}

GtkApplication* MenuBar::application() const {
    return window_.window() != nullptr ? gtk_window_get_application(window_.window()) : nullptr;
}

// Changes come in bursts (a page filling a menu item by item) and may come from inside one of
// the bar's own actions, so the bar is rebuilt once, later, from the main loop.
void MenuBar::schedule_rebuild() {
    if (rebuild_queued_) {
        return;
    }
    rebuild_queued_ = true;
    post_to_main([this, alive = alive_] {
        if (*alive) {
            rebuild_queued_ = false;
            rebuild();
        }
    });
}

void MenuBar::unbind_shortcuts() {
    GtkApplication* app = application();
    if (app != nullptr) {
        const char* none[] = {nullptr};
        for (const auto& action : bound_actions_) {
            gtk_application_set_accels_for_action(app, action.c_str(), none);
        }
    }
    bound_actions_.clear();
}

void MenuBar::rebuild() {
    if (window_.window() == nullptr) {
        return;
    }
    GtkMenu built = build_gtk_menu(*menu_, action_prefix, on_pick_);
    // The window holds the actions, so the shortcuts reach them from the web view as well.
    gtk_widget_insert_action_group(GTK_WIDGET(window_.window()), action_prefix,
                                   G_ACTION_GROUP(built.actions.get()));
    gtk_popover_menu_bar_set_menu_model(GTK_POPOVER_MENU_BAR(bar_.get()),
                                        G_MENU_MODEL(built.model.get()));
    add_icon_rows(GTK_POPOVER_MENU_BAR(bar_.get()), built);
    unbind_shortcuts();
    if (GtkApplication* app = application()) {
        for (const auto& shortcut : built.shortcuts) {
            const char* keys[] = {shortcut.accelerator.c_str(), nullptr};
            gtk_application_set_accels_for_action(app, shortcut.action.c_str(), keys);
            bound_actions_.push_back(shortcut.action);
        }
    }
}

} // namespace zorvia::shell::gtk
