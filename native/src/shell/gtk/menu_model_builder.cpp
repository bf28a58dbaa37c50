/*
 * Turns a tree of menu nodes into what GTK needs to show it: a model, the actions its rows name,
 * widgets for rows with icons and shortcuts to bind. build_items walks a container and hands its
 * items to build_row, which calls build_items again for submenus and otherwise asks action_for for
 * the node's action. The whole recursion writes into one GtkMenu, so nested menus share the action
 * group and the numbering of icon rows. A picked row activates its action, whose handler passes
 * the node to the caller's callback.
 */
#include "shell/gtk/menu_model_builder.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <utility>

#include "shell/groups/accelerator.hpp"
#include "shell/gtk/menu_accelerator_text.hpp"
#include "shell/gtk/menu_rows.hpp"
#include "shell/gtk/menu_texture.hpp"

namespace zorvia::shell::gtk {
namespace {

using groups::MenuKind;
using groups::MenuNode;
using groups::PredefinedKind;

// What an action needs when its row is picked. The node is weak: a page may drop it meanwhile.
struct ActionTarget {
    std::weak_ptr<MenuNode> node;
    // Shared by the actions of one build, so the callback lives as long as the last of them.
    std::shared_ptr<MenuPickCallback> pick;
};

// The lock keeps the node alive through the callback, even if the callback drops the menu. A check
// item's state is copied to the action afterwards, so a change the callback made to the node shows
// in the row's mark.
void on_action_activated(GSimpleAction* action, GVariant* /*parameter*/, gpointer data) {
    const auto* target = static_cast<ActionTarget*>(data);
    const auto node = target->node.lock();
    if (!node) {
        return;
    }
    (*target->pick)(*node);
    if (node->kind() == MenuKind::Check) {
        g_simple_action_set_state(action, g_variant_new_boolean(node->checked() ? TRUE : FALSE));
    }
}

// Drawn beside predefined rows only; the shell binds Quit, Close and Full Screen itself, and the
// edit keys belong to the page.
const char* usual_shortcut(PredefinedKind kind) {
    constexpr std::array<std::pair<PredefinedKind, const char*>, 9> shortcuts = {{
        {PredefinedKind::Copy, "<Control>c"},
        {PredefinedKind::Cut, "<Control>x"},
        {PredefinedKind::Paste, "<Control>v"},
        {PredefinedKind::SelectAll, "<Control>a"},
        {PredefinedKind::Undo, "<Control>z"},
        {PredefinedKind::Redo, "<Control><Shift>z"},
        {PredefinedKind::Quit, "<Control>q"},
        {PredefinedKind::CloseWindow, "<Control>w"},
        {PredefinedKind::Fullscreen, "F11"},
    }};
    const auto* found =
        std::ranges::find(shortcuts, kind, &std::pair<PredefinedKind, const char*>::first);
    // Null for a kind without an entry; its row then gets no "accel" attribute.
    return found != shortcuts.end() ? found->second : nullptr;
}

// No accelerator, text that does not parse and an empty translation all give nullopt, so a bad
// accelerator costs the row its shortcut but not its place in the menu.
std::optional<std::string> page_shortcut(const MenuNode& node) {
    if (!node.accelerator()) {
        return std::nullopt;
    }
    const auto parsed = groups::parse_accelerator(*node.accelerator());
    if (!parsed) {
        return std::nullopt;
    }
    std::string text = gtk_accelerator_text(*parsed);
    return text.empty() ? std::nullopt : std::optional(std::move(text));
}

// Needs node.icon() to be set, which build_row checks first. When no texture can be made the image
// stays blank and the label still shows.
GObjectPtr<GtkWidget> make_icon_row(const MenuNode& node, const std::string& action) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* image = gtk_image_new();
    if (auto texture = texture_from_image(*node.icon())) {
        gtk_image_set_from_paintable(GTK_IMAGE(image), GDK_PAINTABLE(texture.get()));
    }
    gtk_image_set_pixel_size(GTK_IMAGE(image), 16);
    gtk_box_append(GTK_BOX(box), image);
    // The raw text is right here: gtk_label_new reads no mnemonics, so the doubled underscores of
    // row_label would both be drawn.
    GtkWidget* label = gtk_label_new(node.text().c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_append(GTK_BOX(box), label);

    GtkWidget* button = gtk_button_new();
    gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
    gtk_button_set_child(GTK_BUTTON(button), box);
    gtk_actionable_set_action_name(GTK_ACTIONABLE(button), action.c_str());
    // Our own row does not close the menu by itself, unlike GTK's rows.
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* clicked, gpointer) {
                         if (GtkWidget* popover =
                                 gtk_widget_get_ancestor(GTK_WIDGET(clicked), GTK_TYPE_POPOVER)) {
                             gtk_popover_popdown(GTK_POPOVER(popover));
                         }
                     }),
                     nullptr);
    // A new widget's reference is floating; sinking it gives the returned pointer a real one to
    // own.
    return adopt(GTK_WIDGET(g_object_ref_sink(button)));
}

class Builder {
public:
    Builder(std::string_view prefix, MenuPickCallback on_pick)
        : prefix_(prefix), pick_(std::make_shared<MenuPickCallback>(std::move(on_pick))) {
        menu_.actions = adopt(g_simple_action_group_new());
    }

    // Usable once, as the result is moved out. build_items fills the actions, icon rows and
    // shortcuts while it runs and returns only the model.
    GtkMenu finish(const MenuNode& root) {
        menu_.model = build_items(root);
        return std::move(menu_);
    }

private:
    // Rows gather in `section`, which moves to `sections` at a separator. Separator, A, separator,
    // separator, B gives two sections, [A] and [B]: a separator that finds the current section
    // empty adds nothing.
    GObjectPtr<GMenu> build_items(const MenuNode& container) {
        auto menu = adopt(g_menu_new());
        auto section = adopt(g_menu_new());
        std::vector<GObjectPtr<GMenu>> sections;
        for (const auto& item : container.items()) {
            if (item->predefined() == PredefinedKind::Separator) {
                if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
                    sections.push_back(std::exchange(section, adopt(g_menu_new())));
                }
                continue;
            }
            // Null means an item left out on Linux. A section of such items alone stays empty, so
            // its separator vanishes too.
            if (auto row = build_row(item)) {
                g_menu_append_item(section.get(), row.get());
            }
        }
        // No separator came after a row, so the rows themselves are the menu and need no section
        // around them.
        if (sections.empty()) {
            return section;
        }
        // Empty after a trailing separator, which would otherwise leave a blank section at the
        // end.
        if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
            sections.push_back(std::move(section));
        }
        for (const auto& part : sections) {
            g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(part.get()));
        }
        return menu;
    }

    // Submenus and predefined items that are not shown return before action_for, so no action is
    // made for them.
    GObjectPtr<GMenuItem> build_row(const std::shared_ptr<MenuNode>& node) {
        const std::string label = row_label(node->text());
        switch (node->kind()) {
        case MenuKind::Menu:
        case MenuKind::Submenu: {
            auto submenu = build_items(*node);
            return adopt(g_menu_item_new_submenu(label.c_str(), G_MENU_MODEL(submenu.get())));
        }
        case MenuKind::Predefined:
            if (!shown_on_linux(*node->predefined())) {
                return nullptr;
            }
            break;
        default:
            break;
        }
        const std::string action = action_for(node);
        auto row = adopt(g_menu_item_new(label.c_str(), action.c_str()));
        if (node->kind() == MenuKind::Icon && node->icon()) {
            // GTK puts the widget added under this id in the place of the row that carries it. The
            // size is read before the push, so ids run "icon-0", "icon-1" and stay unique across
            // nested menus.
            const std::string custom_id = "icon-" + std::to_string(menu_.icon_rows.size());
            g_menu_item_set_attribute(row.get(), "custom", "s", custom_id.c_str());
            menu_.icon_rows.push_back({custom_id, make_icon_row(*node, action)});
        }
        if (node->kind() == MenuKind::Predefined) {
            if (const char* shortcut = usual_shortcut(*node->predefined())) {
                g_menu_item_set_attribute(row.get(), "accel", "s", shortcut);
            }
        } else if (auto shortcut = page_shortcut(*node)) {
            // The attribute draws the keys beside the row; binding them needs the list entry,
            // which pairs them with the detailed action name. A node placed twice is listed twice
            // with the same action.
            g_menu_item_set_attribute(row.get(), "accel", "s", shortcut->c_str());
            menu_.shortcuts.push_back({action, *shortcut});
        }
        return row;
    }

    // One action per node, even when the node sits in the menu twice.
    std::string action_for(const std::shared_ptr<MenuNode>& node) {
        if (const auto known = actions_.find(node.get()); known != actions_.end()) {
            return known->second;
        }
        // Rids keep names stable across rebuilds and windows, so bound shortcuts stay put.
        const std::string name = node->rid() ? "r" + std::to_string(*node->rid())
                                             : "n" + std::to_string(actions_.size());
        // A boolean state is what makes GTK draw a row with a check mark; other kinds get a
        // stateless action.
        GSimpleAction* action =
            node->kind() == MenuKind::Check
                ? g_simple_action_new_stateful(
                      name.c_str(), nullptr, g_variant_new_boolean(node->checked() ? TRUE : FALSE))
                : g_simple_action_new(name.c_str(), nullptr);
        g_simple_action_set_enabled(action, node->enabled() ? TRUE : FALSE);
        // The target is owned by the connection and deleted with it, at the latest when the action
        // dies.
        g_signal_connect_data(
            action, "activate", G_CALLBACK(on_action_activated),
            new ActionTarget{.node = node, .pick = pick_},
            +[](gpointer data, GClosure*) { delete static_cast<ActionTarget*>(data); },
            GConnectFlags{});
        g_action_map_add_action(G_ACTION_MAP(menu_.actions.get()), G_ACTION(action));
        // The group holds its own reference, so the one from creation is given up.
        g_object_unref(action);
        // The group knows the bare name, while rows need the prefix too: under "pagemenu", rid 7
        // gives "pagemenu.r7", and a node without a rid that gets the third action gives
        // "pagemenu.n2".
        std::string detailed = prefix_ + "." + name;
        actions_.emplace(node.get(), detailed);
        return detailed;
    }

    std::string prefix_;
    std::shared_ptr<MenuPickCallback> pick_;
    // Detailed action name by node address; its size also numbers the nodes without a rid.
    std::map<const MenuNode*, std::string> actions_;
    GtkMenu menu_;
};

} // namespace

GtkMenu build_gtk_menu(const MenuNode& root, std::string_view prefix, MenuPickCallback on_pick) {
    return Builder(prefix, std::move(on_pick)).finish(root);
}

// Widgets find their rows by custom id, so the popover must have been made from this same menu's
// model.
void add_icon_rows(GtkPopoverMenu* popover, const GtkMenu& menu) {
    for (const auto& row : menu.icon_rows) {
        gtk_popover_menu_add_child(popover, row.widget.get(), row.custom_id.c_str());
    }
}

// Here too the bar must already hold this menu's model, or there is no row with a matching id.
void add_icon_rows(GtkPopoverMenuBar* bar, const GtkMenu& menu) {
    for (const auto& row : menu.icon_rows) {
        gtk_popover_menu_bar_add_child(bar, row.widget.get(), row.custom_id.c_str());
    }
}

} // namespace zorvia::shell::gtk
