#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/service.hpp"
#include "core/command_result.hpp"
#include "shell/groups/menu_model.hpp"

namespace zorvia::shell::groups {

// A point in CSS pixels of a web view.
struct MenuPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const MenuPoint&, const MenuPoint&) = default;
};

// The platform parts of menus: showing them, and the actions of predefined items. Main thread.
class MenuPresenter {
public:
    // Told when the user picks an item of a menu shown for the window labelled `window`.
    using PickHandler = std::function<void(MenuNode& item, std::string_view window)>;

    virtual ~MenuPresenter() = default;
    virtual void set_pick_handler(PickHandler handler) = 0;
    // Shows `menu` at `at` in the window's web view, or where the pointer is; returns once shown.
    virtual std::expected<void, std::string> popup(const std::shared_ptr<MenuNode>& menu,
                                                   std::string_view window,
                                                   std::optional<MenuPoint> at) = 0;
    // The menu bar of every window that has no menu of its own; null removes it.
    virtual void set_app_menu(const std::shared_ptr<MenuNode>& menu) = 0;
    // The menu bar of one window, before the application's; null gives it the application's.
    virtual std::expected<void, std::string> set_window_menu(const std::shared_ptr<MenuNode>& menu,
                                                             std::string_view window) = 0;
    virtual void show_about(const AboutMetadata& about, std::string_view window) = 0;
    // Every predefined action but About and Separator.
    virtual void run_predefined(PredefinedKind action, std::string_view window) = 0;
};

// "plugin:menu|<command>": menus and their items as resources of the calling web view, shown as
// popups and menu bars by the presenter. Every command answers on the main thread.
struct MenuCall;

class MenuGroup final : public bridge::Service {
public:
    explicit MenuGroup(std::unique_ptr<MenuPresenter> presenter);

    std::string_view name() const override { return "menu"; }
    std::expected<void, std::string> setup(const nlohmann::json* settings,
                                           bridge::ServiceHost& host) override;
    bridge::CommandThread command_thread() const override { return bridge::CommandThread::Caller; }
    bool handle(bridge::Invocation& call) override;
    // Takes the menu bars down while the windows still exist.
    void on_event(bridge::AppEvent event) override;

    // What picking `item` in a menu of `window` does.
    void pick(MenuNode& item, std::string_view window);

private:
    CommandResult create(const MenuCall& menu_call);
    CommandResult create_default(const MenuCall& menu_call);
    CommandResult build(const MenuCall& menu_call, MenuKind kind, const nlohmann::json& options);
    CommandResult add_items(const MenuCall& menu_call, std::optional<std::size_t> position);
    CommandResult append(const MenuCall& menu_call);
    CommandResult prepend(const MenuCall& menu_call);
    CommandResult insert(const MenuCall& menu_call);
    CommandResult remove(const MenuCall& menu_call);
    CommandResult remove_at(const MenuCall& menu_call);
    CommandResult items(const MenuCall& menu_call);
    CommandResult get(const MenuCall& menu_call);
    CommandResult text(const MenuCall& menu_call);
    CommandResult set_text(const MenuCall& menu_call);
    CommandResult is_enabled(const MenuCall& menu_call);
    CommandResult set_enabled(const MenuCall& menu_call);
    CommandResult is_checked(const MenuCall& menu_call);
    CommandResult set_checked(const MenuCall& menu_call);
    CommandResult set_accelerator(const MenuCall& menu_call);
    CommandResult set_icon(const MenuCall& menu_call);
    CommandResult popup(const MenuCall& menu_call);
    CommandResult set_as_app_menu(const MenuCall& menu_call);
    CommandResult set_as_window_menu(const MenuCall& menu_call);
    CommandResult macos_only(const MenuCall& menu_call);

    std::unique_ptr<MenuPresenter> presenter_;
    bridge::ServiceHost* host_ = nullptr;
    std::shared_ptr<MenuChanges> changes_ = std::make_shared<MenuChanges>();
    std::shared_ptr<MenuNode> app_menu_;
    std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> window_menus_;
};

std::unique_ptr<bridge::Service> make_menu_group(std::unique_ptr<MenuPresenter> presenter);

} // namespace zorvia::shell::groups
