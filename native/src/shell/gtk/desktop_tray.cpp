/*
 * Implements the tray port on top of StatusNotifierIcon: images, accelerators and menu nodes are
 * converted into the tray layer's own values, and clicks come back as button names. DesktopTray
 * makes one session backend and asks it for an icon at each create call; the caller gets a
 * DesktopTrayIcon only after the ready handler reports success. Each icon's IconState is held by
 * shared pointer, so that a menu observer can refer to it weakly and republish the menu when it
 * changes.
 */
#include "shell/gtk/desktop_tray.hpp"

#include <optional>
#include <utility>

#include "shell/groups/accelerator.hpp"
#include "shell/groups/image.hpp"
#include "shell/groups/menu_model.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/menu_accelerator_text.hpp"
#include "shell/gtk/menu_rows.hpp"
#include "shell/gtk/tray/session_tray_backend.hpp"

namespace zorvia::shell::gtk {
namespace {

using groups::MenuKind;
using groups::MenuNode;
using tray::TrayMenuEntry;

// A null image gives nullopt, which is how both a tray icon and a menu item without a picture are
// expressed.
std::optional<tray::TrayImage> tray_image(const groups::Image* image) {
    if (image == nullptr) {
        return std::nullopt;
    }
    return tray::TrayImage{.width = image->width(),
                           .height = image->height(),
                           .rgba = {image->rgba().begin(), image->rgba().end()}};
}

// Lists the held modifiers first and the key last: control and shift with a key named "s" give
// "Control", "Shift", "s". An accelerator that is absent, does not parse or has no GTK key name
// gives an empty list, so the menu item itself is still served.
std::vector<std::string> shortcut_keys(const std::optional<std::string>& accelerator) {
    if (!accelerator) {
        return {};
    }
    const auto parsed = groups::parse_accelerator(*accelerator);
    if (!parsed) {
        return {};
    }
    std::string key = gtk_key_name(parsed->key);
    if (key.empty()) {
        return {};
    }
    std::vector<std::string> keys;
    // The names are those the dbusmenu protocol uses for modifiers, so they must not be translated
    // or shortened.
    for (const auto& [held, name] :
         {std::pair{parsed->control, "Control"}, std::pair{parsed->alt, "Alt"},
          std::pair{parsed->shift, "Shift"}, std::pair{parsed->super, "Super"}}) {
        if (held) {
            keys.emplace_back(name);
        }
    }
    keys.push_back(std::move(key));
    return keys;
}

// The button a page hears for a click the host passed on; ContextMenu is the secondary button.
std::string_view button_name(tray::ItemClick::Button button) {
    switch (button) {
    case tray::ItemClick::Button::Primary:
        return "Left";
    case tray::ItemClick::Button::Middle:
        return "Middle";
    case tray::ItemClick::Button::Context:
        return "Right";
    }
    // Reached only by a value that no case above names.
    return "Left";
}

// The rows of a page menu as the tray serves them, read afresh after every change.
std::vector<TrayMenuEntry> tray_entries(const MenuNode& menu) {
    std::vector<TrayMenuEntry> entries;
    for (const auto& item : menu.items()) {
        const auto predefined = item->predefined();
        // An item the platform does not show is left out together with whatever it holds.
        if (predefined && !shown_on_linux(*predefined)) {
            continue;
        }
        TrayMenuEntry entry{.item_id = item->id(),
                            .label = row_label(item->text()),
                            .enabled = item->enabled(),
                            .shortcut_keys = shortcut_keys(item->accelerator())};
        // `predefined` is an optional: for an ordinary item it is empty and compares unequal.
        // Items that are neither separator nor check keep the entry's default type.
        if (predefined == groups::PredefinedKind::Separator) {
            entry.type = TrayMenuEntry::Type::Separator;
        } else if (item->kind() == MenuKind::Check) {
            entry.type = TrayMenuEntry::Type::Check;
            entry.checked = item->checked();
        }
        entry.icon = tray_image(item->icon().get());
        if (item->holds_items()) {
            entry.children = tray_entries(*item);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// What one icon keeps, shared with the menu observer so that a late change finds it or nothing.
struct IconState {
    std::unique_ptr<tray::StatusNotifierIcon> icon;
    std::shared_ptr<MenuNode> menu;
    // Belongs to `menu` and is renewed with it, so that changes to an earlier menu are no longer
    // heard.
    groups::MenuSubscription following;

    // Sends the whole menu each time, not a difference; without a menu it sends an empty list,
    // which clears the rows.
    void publish() const {
        icon->set_menu(menu ? tray_entries(*menu) : std::vector<TrayMenuEntry>{});
    }
};

class DesktopTrayIcon final : public groups::TrayIcon {
public:
    explicit DesktopTrayIcon(std::unique_ptr<tray::StatusNotifierIcon> icon)
        : state_(std::make_shared<IconState>()) {
        state_->icon = std::move(icon);
    }
    DesktopTrayIcon(const DesktopTrayIcon&) = delete;
    DesktopTrayIcon& operator=(const DesktopTrayIcon&) = delete;

    // Pages may close the icon from a worker; the bus objects and the menu model belong to the
    // main thread, so they are let go there.
    ~DesktopTrayIcon() override {
        // The moved state is released by the posted task. On the main thread nothing is needed
        // here, as the member's own destructor releases it at once.
        if (!on_main_thread()) {
            post_to_main([state = std::move(state_)]() mutable { state.reset(); });
        }
    }

    void set_icon(std::shared_ptr<const groups::Image> icon) override {
        state_->icon->set_icon(tray_image(icon.get()));
    }
    void set_tooltip(const std::string& text) override { state_->icon->set_tooltip(text); }
    void set_title(const std::string& title) override { state_->icon->set_title(title); }
    void set_visible(bool visible) override { state_->icon->set_visible(visible); }
    void set_menu_on_left_click(bool on_left_click) override {
        state_->icon->set_item_is_menu(on_left_click);
    }
    void set_menu(std::shared_ptr<MenuNode> menu) override {
        // The old subscription ends before the menu it watches is let go.
        state_->following.reset();
        state_->menu = std::move(menu);
        if (state_->menu != nullptr) {
            // The observer holds the state weakly because the state owns the menu and the
            // subscription; a strong pointer could let the state keep itself alive after the icon
            // is gone.
            state_->following = state_->menu->subscribe([weak = std::weak_ptr<IconState>(state_)](
                                                            const MenuNode& changed) {
                const auto state = weak.lock();
                // The lock fails once the icon is gone, and `contains` filters out changes to
                // nodes outside this menu.
                if (state != nullptr && state->menu != nullptr && state->menu->contains(changed)) {
                    state->publish();
                }
            });
        }
        // Runs for a null menu too, so that the rows of the previous one disappear.
        state_->publish();
    }

private:
    std::shared_ptr<IconState> state_;
};

class DesktopTray final : public groups::TrayBackend {
public:
    void create(const std::string& id, groups::TrayIconEvents events, Created created) override {
        // An empty optional means not tried yet, while a held error means tried and failed. The
        // error is kept, so later icons are refused with the same text and without another
        // attempt.
        if (!session_) {
            session_ = tray::make_session_tray_backend();
        }
        if (!*session_) {
            created(std::unexpected(session_->error()));
            return;
        }
        tray::TrayHandlers handlers{
            .on_click =
                [clicked = events.clicked](const tray::ItemClick& click) {
                    clicked(button_name(click.button), click.x, click.y);
                },
            .on_menu_item_clicked = std::move(events.menu_item_picked),
        };
        // The icon waits here until the watcher answered; the answer hands it on or drops it.
        auto waiting = std::make_shared<std::unique_ptr<tray::StatusNotifierIcon>>();
        // The ready handler has to run after create_icon has returned, because the icon is put
        // into `waiting` only then; a call from within create_icon would find it empty.
        auto icon = (*session_)->create_icon(
            id, std::move(handlers), [waiting, created](std::expected<void, std::string> ready) {
                // Moved out so that `waiting`, which the handler itself holds, no longer owns the
                // icon.
                auto icon = std::move(*waiting);
                if (!ready) {
                    // Not inside its own handler: the icon goes on the next turn of the loop.
                    post_to_main(
                        [shared = std::shared_ptr(std::move(icon))]() mutable { shared.reset(); });
                    created(std::unexpected(ready.error()));
                    return;
                }
                created(std::make_unique<DesktopTrayIcon>(std::move(icon)));
            });
        // Refused at once: `waiting` stays empty and the caller hears the error here.
        if (!icon) {
            created(std::unexpected(icon.error()));
            return;
        }
        *waiting = std::move(*icon);
    }

private:
    // Looked up at the first icon, so that programs that show none never touch the bus.
    std::optional<std::expected<tray::SessionTrayBackend, std::string>> session_;
};

} // namespace

// Touches no bus yet; the first create call does.
std::unique_ptr<groups::TrayBackend> make_desktop_tray() {
    return std::make_unique<DesktopTray>();
}

} // namespace zorvia::shell::gtk
