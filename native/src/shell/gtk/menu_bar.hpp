#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "shell/groups/menu_model.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/gtk/menu_model_builder.hpp"

namespace zorvia::shell::gtk {

// A page menu shown as the menu bar of one window, above its web view. It follows every change
// of the menu, and binds the shortcuts of the page's items while it is shown. Main thread only.
class MenuBar {
public:
    MenuBar(MainWindow& window, std::shared_ptr<groups::MenuNode> menu, MenuPickCallback on_pick);
    ~MenuBar();
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;

    const std::shared_ptr<groups::MenuNode>& menu() const { return menu_; }

private:
    void rebuild();
    void schedule_rebuild();
    void unbind_shortcuts();

    GtkApplication* application() const;

    MainWindow& window_;
    std::shared_ptr<groups::MenuNode> menu_;
    MenuPickCallback on_pick_;
    GObjectPtr<GtkWidget> bar_;
    std::vector<std::string> bound_actions_;
    groups::MenuSubscription subscription_;
    // Tells a queued rebuild whether this bar still exists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool rebuild_queued_ = false;
};

} // namespace zorvia::shell::gtk
