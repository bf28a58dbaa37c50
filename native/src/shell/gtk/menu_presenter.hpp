/*
 * Holds one app-wide menu and the menus of single windows, and derives from them the bar each open
 * window shows. A change to either goes through refresh_bars, while popups are built on request
 * and not kept here. Picks from both reach the one stored handler with the window's label.
 */
#pragma once

#include <map>
#include <memory>
#include <string>

#include "shell/groups/menu_group.hpp"
#include "shell/gtk/menu_bar.hpp"
#include "shell/gtk/window_registry.hpp"

namespace zorvia::shell::gtk {

// Shows page menus in the GTK windows: popovers over the web view and menu bars above it.
class GtkMenuPresenter final : public groups::MenuPresenter {
public:
    explicit GtkMenuPresenter(WindowRegistry& registry) : registry_(registry) {}

    void set_pick_handler(PickHandler handler) override { pick_ = std::move(handler); }
    std::expected<void, std::string> popup(const std::shared_ptr<groups::MenuNode>& menu,
                                           std::string_view window,
                                           std::optional<groups::MenuPoint> at) override;
    void set_app_menu(const std::shared_ptr<groups::MenuNode>& menu) override;
    std::expected<void, std::string> set_window_menu(const std::shared_ptr<groups::MenuNode>& menu,
                                                     std::string_view window) override;
    void show_about(const groups::AboutMetadata& about, std::string_view window) override;
    void run_predefined(groups::PredefinedKind action, std::string_view window) override;

private:
    // Gives every open window the bar it should have now.
    void refresh_bars();
    MenuPickCallback pick_for(std::string_view window);

    // Not owned; the registry must outlive the presenter.
    WindowRegistry& registry_;
    PickHandler pick_;
    std::shared_ptr<groups::MenuNode> app_menu_;
    // An entry here wins over app_menu_ for that window. std::less<> lets find take a string_view
    // without building a string.
    std::map<std::string, std::shared_ptr<groups::MenuNode>, std::less<>> window_menus_;
    std::map<std::string, std::unique_ptr<MenuBar>, std::less<>> bars_;
};

} // namespace zorvia::shell::gtk
