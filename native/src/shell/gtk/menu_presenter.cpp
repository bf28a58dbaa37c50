/*
 * Keeps the menu bars of open windows in line with the menus set for them, and routes popups, the
 * about dialog and predefined actions to a window found by its label. The setters store a menu and
 * leave the work to refresh_bars, which compares the bar a window has with the one it should have
 * and replaces it only if they differ.
 */
#include "shell/gtk/menu_presenter.hpp"

#include "shell/gtk/menu_actions.hpp"
#include "shell/gtk/menu_popup.hpp"

namespace zorvia::shell::gtk {
namespace {

std::string window_not_found(std::string_view window) {
    return "window not found: " + std::string(window);
}

} // namespace

// The label is copied because the view may be gone by the time of a pick. pick_ is read at that
// time too, so a handler set later also serves menus already built. The callback keeps `this`, so
// the presenter must outlive its use.
MenuPickCallback GtkMenuPresenter::pick_for(std::string_view window) {
    return [this, label = std::string(window)](groups::MenuNode& item) {
        if (pick_) {
            pick_(item, label);
        }
    };
}

std::expected<void, std::string>
GtkMenuPresenter::popup(const std::shared_ptr<groups::MenuNode>& menu, std::string_view window,
                        std::optional<groups::MenuPoint> at) {
    MainWindow* target = registry_.find(window);
    if (target == nullptr || target->webview() == nullptr) {
        return std::unexpected(window_not_found(window));
    }
    show_menu_popup(target->webview(), *menu, at, pick_for(window));
    return {};
}

void GtkMenuPresenter::set_app_menu(const std::shared_ptr<groups::MenuNode>& menu) {
    app_menu_ = menu;
    refresh_bars();
}

std::expected<void, std::string>
GtkMenuPresenter::set_window_menu(const std::shared_ptr<groups::MenuNode>& menu,
                                  std::string_view window) {
    if (menu && registry_.find(window) == nullptr) {
        return std::unexpected(window_not_found(window));
    }
    // Null removes the window's own menu, which brings back the app menu. This works for an
    // unknown window too, so the entry of a closed one can still be cleared.
    if (menu) {
        window_menus_.insert_or_assign(std::string(window), menu);
    } else if (const auto held = window_menus_.find(window); held != window_menus_.end()) {
        window_menus_.erase(held);
    }
    refresh_bars();
    return {};
}

void GtkMenuPresenter::refresh_bars() {
    for (const auto& window : registry_.windows) {
        const std::string& label = window->label();
        const auto own = window_menus_.find(label);
        const auto& wanted = own != window_menus_.end() ? own->second : app_menu_;
        auto bar = bars_.find(label);
        const bool current = bar != bars_.end() && bar->second->menu() == wanted;
        if (current) {
            continue;
        }
        // emplace would keep an existing entry, so the old bar has to go first.
        if (bar != bars_.end()) {
            bars_.erase(bar);
        }
        if (wanted && window->window() != nullptr) {
            bars_.emplace(label, std::make_unique<MenuBar>(*window, wanted, pick_for(label)));
        }
    }
}

void GtkMenuPresenter::show_about(const groups::AboutMetadata& about, std::string_view window) {
    MainWindow* parent = registry_.find(window);
    // An unknown window still gets the dialog, just without a parent.
    show_about_dialog(about, parent != nullptr ? parent->window() : nullptr);
}

void GtkMenuPresenter::run_predefined(groups::PredefinedKind action, std::string_view window) {
    if (MainWindow* target = registry_.find(window)) {
        run_predefined_action(action, *target);
    }
}

} // namespace zorvia::shell::gtk
