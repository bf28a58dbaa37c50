/*
 * Exercises the menu tree and the activation of its items: the names of kinds, the rules on which
 * node may hold which, ordered editing, change notification and what picking an item does. The
 * fixture makes its nodes against one shared MenuChanges, so a subscription on one node can hear
 * of changes made to another. Activation runs against a FakeHost, whose recorded events show what
 * was sent and in which order.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "groups_test_support.hpp"
#include "shell/groups/menu_activation.hpp"
#include "shell/groups/menu_model.hpp"

namespace zorvia::shell::groups {
namespace {

using nlohmann::ordered_json;

class MenuModelTest : public ::testing::Test {
protected:
    // An omitted id reaches make() as an empty string, which GeneratedIdsDiffer expects to turn
    // into a fresh id on each call.
    std::shared_ptr<MenuNode> node(MenuKind kind, std::string id = {}) {
        return MenuNode::make(changes_, kind, std::move(id));
    }

    std::shared_ptr<MenuChanges> changes_ = std::make_shared<MenuChanges>();
};

TEST_F(MenuModelTest, KindAndPredefinedNamesRoundTrip) {
    for (const auto kind : {MenuKind::Menu, MenuKind::Submenu, MenuKind::Normal, MenuKind::Check,
                            MenuKind::Icon, MenuKind::Predefined}) {
        EXPECT_EQ(parse_menu_kind(menu_kind_name(kind)), kind);
    }
    // Normal goes by the name "MenuItem", so the enumerator's own spelling must not parse.
    EXPECT_EQ(menu_kind_name(MenuKind::Normal), "MenuItem");
    EXPECT_EQ(parse_menu_kind("Normal"), std::nullopt);
    // Walks the enumerators by number, which covers them all only while they are contiguous and
    // BringAllToFront is the last one.
    for (int index = 0; index <= static_cast<int>(PredefinedKind::BringAllToFront); ++index) {
        const auto kind = static_cast<PredefinedKind>(index);
        EXPECT_EQ(parse_predefined_name(predefined_name(kind)), kind);
    }
    EXPECT_EQ(parse_predefined_name("selectall"), std::nullopt);
}

TEST_F(MenuModelTest, GeneratedIdsDiffer) {
    EXPECT_NE(node(MenuKind::Normal)->id(), node(MenuKind::Normal)->id());
    EXPECT_EQ(node(MenuKind::Normal, "save")->id(), "save");
}

TEST_F(MenuModelTest, RefusesCyclesMenusAsItemsAndItemsInLeaves) {
    auto menu = node(MenuKind::Menu);
    auto outer = node(MenuKind::Submenu);
    auto inner = node(MenuKind::Submenu);
    ASSERT_TRUE(menu->append({outer}));
    ASSERT_TRUE(outer->append({inner}));

    // inner already sits below outer, so this append, like the next one, would make a node its own
    // descendant.
    EXPECT_FALSE(inner->append({outer}));
    EXPECT_FALSE(inner->append({inner}));
    EXPECT_FALSE(outer->append({node(MenuKind::Menu)}));
    EXPECT_FALSE(node(MenuKind::Check)->append({node(MenuKind::Normal)}));
    // A refused batch changes nothing, even when its first item was acceptable.
    EXPECT_FALSE(inner->append({node(MenuKind::Normal), outer}));
    EXPECT_TRUE(inner->items().empty());
    // The same item may sit in two menus.
    auto shared = node(MenuKind::Normal, "shared");
    EXPECT_TRUE(menu->append({shared}));
    EXPECT_TRUE(inner->append({shared}));
    EXPECT_EQ(menu->find("shared"), shared);
    // outer does not hold the item itself; it is reached through inner, so find has to descend
    // into submenus.
    EXPECT_EQ(outer->find("shared"), shared);
}

TEST_F(MenuModelTest, InsertRemoveAndRemoveAtKeepOrder) {
    auto menu = node(MenuKind::Menu);
    auto a = node(MenuKind::Normal, "a");
    auto b = node(MenuKind::Normal, "b");
    auto c = node(MenuKind::Normal, "c");
    ASSERT_TRUE(menu->append({c}));
    ASSERT_TRUE(menu->insert(0, {a, b}));
    EXPECT_EQ(menu->items(), (std::vector{a, b, c}));
    // The menu holds three items here, so index 4 lies past the end and nothing is inserted.
    EXPECT_FALSE(menu->insert(4, {a}));
    EXPECT_EQ(menu->remove_at(1), b);
    // Taking b out left a and c at 0 and 1, so index 2 now names no item.
    EXPECT_EQ(menu->remove_at(2), nullptr);
    EXPECT_TRUE(menu->remove(*c));
    EXPECT_FALSE(menu->remove(*c));
    EXPECT_EQ(menu->items(), (std::vector{a}));
}

TEST_F(MenuModelTest, ObserversHearChangesUntilTheirSubscriptionEnds) {
    auto menu = node(MenuKind::Menu);
    auto item = node(MenuKind::Check);
    std::vector<const MenuNode*> heard;
    auto subscription =
        menu->subscribe([&](const MenuNode& changed) { heard.push_back(&changed); });
    ASSERT_TRUE(menu->append({item}));
    item->set_checked(true);
    item->set_text("Autosave");
    // The append is reported with the menu as the changed node, the two setters with the item.
    EXPECT_EQ(heard, (std::vector<const MenuNode*>{menu.get(), item.get(), item.get()}));

    // An observer that drops another one during a notification: the dropped one is not told.
    MenuSubscription second;
    int second_heard = 0;
    // first subscribes before second so that it is told first and can drop second before its turn
    // comes.
    auto first = menu->subscribe([&](const MenuNode&) { second.reset(); });
    second = menu->subscribe([&](const MenuNode&) { ++second_heard; });
    item->set_enabled(false);
    EXPECT_EQ(second_heard, 0);

    subscription.reset();
    heard.clear();
    // The item was disabled above, so this is a real change; silence can only come from the ended
    // subscription.
    item->set_enabled(true);
    EXPECT_TRUE(heard.empty());
}

TEST_F(MenuModelTest, ActivationFlipsCheckItemsThenSendsTheirId) {
    testing::FakeHost host;
    auto check = node(MenuKind::Check, "autosave");
    // Read inside the notification, to prove that the new state is already in place when observers
    // are told.
    bool checked_when_heard = false;
    auto subscription =
        check->subscribe([&](const MenuNode& changed) { checked_when_heard = changed.checked(); });
    EXPECT_TRUE(activate_menu_item(*check, host));
    EXPECT_TRUE(check->checked());
    EXPECT_TRUE(checked_when_heard);
    EXPECT_TRUE(activate_menu_item(*check, host));
    EXPECT_FALSE(check->checked());

    auto disabled = node(MenuKind::Normal, "off");
    disabled->set_enabled(false);
    EXPECT_FALSE(activate_menu_item(*disabled, host));
    EXPECT_FALSE(activate_menu_item(*node(MenuKind::Submenu, "sub"), host));
    EXPECT_FALSE(activate_menu_item(
        *MenuNode::make_predefined(changes_, PredefinedKind::Copy, "copy"), host));
    EXPECT_TRUE(activate_menu_item(*node(MenuKind::Icon, "logo"), host));

    using Event = std::pair<std::string, ordered_json>;
    // Both flips of the check item send the same event, while the disabled, submenu and predefined
    // items leave none.
    EXPECT_EQ(host.events,
              (std::vector<Event>{{"menu", "autosave"}, {"menu", "autosave"}, {"menu", "logo"}}));
}

} // namespace
} // namespace zorvia::shell::groups
