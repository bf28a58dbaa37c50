/*
 * Builds GTK menu models from trees of MenuNode objects and checks the rows, sections, shortcuts
 * and actions that come out. The fixture makes the nodes on one shared MenuChanges and passes
 * build_gtk_menu a handler that records the picked ids. The tests then read the finished model
 * through the two small helpers, and activate actions directly on the action group, so no window
 * is needed.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "shell/gtk/menu_model_builder.hpp"

namespace zorvia::shell::gtk {
namespace {

using groups::MenuChanges;
using groups::MenuKind;
using groups::MenuNode;
using groups::PredefinedKind;

// The string attribute of row `index`, or "" when it has none.
std::string attribute(GMenuModel* model, int index, const char* name) {
    // The lookup hands back a copy of the string, which is why it is freed here after being taken
    // into a std::string. A row whose attribute is not a string also gives "".
    gchar* value = nullptr;
    if (g_menu_model_get_item_attribute(model, index, name, "s", &value) == FALSE) {
        return {};
    }
    std::string text(value);
    g_free(value);
    return text;
}

// Returns a borrowed pointer, or null when the row is not a section. Callers must not release it,
// nor use it after the model is gone.
GMenuModel* section(GMenuModel* model, int index) {
    // The link is owned by the model for as long as the model lives.
    GMenuModel* link = g_menu_model_get_item_link(model, index, G_MENU_LINK_SECTION);
    if (link != nullptr) {
        g_object_unref(link);
    }
    return link;
}

class GtkMenuBuilder : public ::testing::Test {
protected:
    std::shared_ptr<MenuNode> item(MenuKind kind, std::string id, std::string text = {}) {
        auto node = MenuNode::make(changes_, kind, std::move(id));
        node->set_text(std::move(text));
        return node;
    }
    std::shared_ptr<MenuNode> predefined(PredefinedKind kind) {
        return MenuNode::make_predefined(changes_, kind, {});
    }
    // Rows get action names starting with "test.". The handler stands in for the page: it notes
    // the id, and for a check item it flips the node's own state, which the action is then
    // expected to show.
    GtkMenu build(const MenuNode& root) {
        return build_gtk_menu(root, "test", [this](MenuNode& picked) {
            picks_.push_back(picked.id());
            if (picked.kind() == MenuKind::Check) {
                picked.set_checked(!picked.checked());
            }
        });
    }

    std::shared_ptr<MenuChanges> changes_ = std::make_shared<MenuChanges>();
    std::vector<std::string> picks_;
};

TEST_F(GtkMenuBuilder, SeparatorsMakeSectionsAndItemsLinuxHasNoUseForAreLeftOut) {
    auto menu = item(MenuKind::Menu, "root");
    auto more = item(MenuKind::Submenu, "more", "More");
    ASSERT_TRUE(more->append({item(MenuKind::Normal, "deep", "Deep")}));
    // Separators and dropped items fall away and three groups remain: Save_As, Copy and the More
    // submenu. Hide and Services stand in the same group as Copy, so leaving them out must not
    // leave a gap or split it.
    ASSERT_TRUE(menu->append({
        predefined(PredefinedKind::Separator),
        item(MenuKind::Normal, "save-as", "Save_As"),
        predefined(PredefinedKind::Separator),
        predefined(PredefinedKind::Separator),
        predefined(PredefinedKind::Hide),
        predefined(PredefinedKind::Services),
        predefined(PredefinedKind::Copy),
        predefined(PredefinedKind::Separator),
        more,
        predefined(PredefinedKind::Separator),
    }));
    const GtkMenu built = build(*menu);
    auto* model = G_MENU_MODEL(built.model.get());
    // Leading, doubled and trailing separators make no empty sections.
    ASSERT_EQ(g_menu_model_get_n_items(model), 3);
    GMenuModel* first = section(model, 0);
    GMenuModel* second = section(model, 1);
    GMenuModel* third = section(model, 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    // An underscore in page text is shown, not taken as a mnemonic mark.
    EXPECT_EQ(attribute(first, 0, "label"), "Save__As");
    // Hide and Services are gone; Copy shows its usual keys without binding them.
    ASSERT_EQ(g_menu_model_get_n_items(second), 1);
    // The item was made without a text, so the label comes from its predefined kind.
    EXPECT_EQ(attribute(second, 0, "label"), "Copy");
    EXPECT_EQ(attribute(second, 0, "accel"), "<Control>c");
    EXPECT_TRUE(built.shortcuts.empty());
    // Unlike section() above, this keeps the reference the call returns, so it is released at the
    // end of the test.
    GMenuModel* submenu = g_menu_model_get_item_link(third, 0, G_MENU_LINK_SUBMENU);
    ASSERT_NE(submenu, nullptr);
    EXPECT_EQ(attribute(submenu, 0, "label"), "Deep");
    g_object_unref(submenu);
}

// Page shortcuts are turned into GTK's notation: CmdOrCtrl becomes Control here, the letter is
// written in lower case, and the key is spelled "Plus" because "+" already joins the parts. Such a
// shortcut appears twice, as the "accel" text of its row and as an entry in shortcuts for the
// caller to bind.
TEST_F(GtkMenuBuilder, PageShortcutsAreDrawnAndOfferedForBinding) {
    auto menu = item(MenuKind::Menu, "root");
    auto fresh = item(MenuKind::Normal, "new", "New");
    fresh->set_accelerator("CmdOrCtrl+Shift+N");
    auto plus = item(MenuKind::Check, "zoom", "Zoom");
    plus->set_accelerator("Ctrl+Plus");
    ASSERT_TRUE(menu->append({fresh, plus}));
    const GtkMenu built = build(*menu);
    auto* model = G_MENU_MODEL(built.model.get());
    // This menu has no separators, so its rows lie directly in the top model and are read without
    // going through section().
    EXPECT_EQ(attribute(model, 0, "accel"), "<Control><Shift>n");
    EXPECT_EQ(attribute(model, 1, "accel"), "<Control>plus");
    ASSERT_EQ(built.shortcuts.size(), 2U);
    // The entry carries the full name with its prefix, exactly as the row does, and the entries
    // come in the order of the rows.
    EXPECT_EQ(built.shortcuts[0].action, attribute(model, 0, "action"));
    EXPECT_EQ(built.shortcuts[0].accelerator, "<Control><Shift>n");
    EXPECT_EQ(built.shortcuts[1].accelerator, "<Control>plus");
}

TEST_F(GtkMenuBuilder, ActionsFollowTheItemsAndReportPicks) {
    auto menu = item(MenuKind::Menu, "root");
    auto wrap = item(MenuKind::Check, "wrap", "Wrap");
    wrap->set_checked(true);
    auto off = item(MenuKind::Normal, "off", "Off");
    off->set_enabled(false);
    auto twice = item(MenuKind::Normal, "twice", "Twice");
    ASSERT_TRUE(menu->append({wrap, off, twice, twice}));
    const GtkMenu built = build(*menu);
    auto* model = G_MENU_MODEL(built.model.get());
    auto* actions = G_ACTION_GROUP(built.actions.get());
    // Actions are named "<prefix>.<name>" in the rows and "<name>" in their group.
    const auto name_of = [&](int row) { return attribute(model, row, "action").substr(5); };

    // The same node stands in rows 2 and 3, and both rows point at a single action.
    EXPECT_EQ(attribute(model, 2, "action"), attribute(model, 3, "action"));
    EXPECT_FALSE(g_action_group_get_action_enabled(actions, name_of(1).c_str()));
    GVariant* state = g_action_group_get_action_state(actions, name_of(0).c_str());
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(g_variant_get_boolean(state));
    g_variant_unref(state);

    // The item starts checked. Activating it runs the handler, which sets the node to unchecked,
    // and the action's state must have followed by the time the call returns. A second flip
    // elsewhere would bring it back to true and fail the check.
    g_action_group_activate_action(actions, name_of(0).c_str(), nullptr);
    state = g_action_group_get_action_state(actions, name_of(0).c_str());
    EXPECT_FALSE(g_variant_get_boolean(state));
    g_variant_unref(state);
    g_action_group_activate_action(actions, name_of(2).c_str(), nullptr);
    EXPECT_EQ(picks_, (std::vector<std::string>{"wrap", "twice"}));

    // A node the page let go of meanwhile is picked no more.
    const std::string twice_action = name_of(2);
    // The node was appended twice, and one call takes out one occurrence, so two calls must
    // succeed before the menu has let go of it.
    ASSERT_TRUE(menu->remove(*twice));
    ASSERT_TRUE(menu->remove(*twice));
    // Drops the test's own reference as well. The action is still in the built group and can be
    // activated, but it must not keep the node alive or report it, so the count stays at 2.
    twice.reset();
    g_action_group_activate_action(actions, twice_action.c_str(), nullptr);
    EXPECT_EQ(picks_.size(), 2U);
}

} // namespace
} // namespace zorvia::shell::gtk
