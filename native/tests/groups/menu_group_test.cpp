/*
 * These tests drive the menu commands the way a page would, as JSON arguments sent to a group, and
 * check both the answers and what reaches the platform side. Nodes made by commands live in a
 * webview's resource table, and later commands name them by rid, so one test can build a menu,
 * change it and look at the same object. A recording presenter stands in for the platform: it
 * captures popups, installed menus and predefined actions, and hands back the pick handler so that
 * a test can simulate a click. The accelerator parser is tested directly, without a group.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../bridge/bridge_test_support.hpp"
#include "groups_test_support.hpp"
#include "shell/groups/accelerator.hpp"
#include "shell/groups/image.hpp"
#include "shell/groups/menu_group.hpp"

namespace zorvia::shell::groups {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::answer_of;

// Records what the group asked of the platform.
class FakePresenter final : public MenuPresenter {
public:
    struct Popup {
        std::shared_ptr<MenuNode> menu;
        std::string window;
        std::optional<MenuPoint> at;
    };

    // Keeps the group's callback, so that a test can call it as the platform would when the user
    // picks an item.
    void set_pick_handler(PickHandler handler) override { pick = std::move(handler); }
    std::expected<void, std::string> popup(const std::shared_ptr<MenuNode>& menu,
                                           std::string_view window,
                                           std::optional<MenuPoint> at) override {
        // "main" is the one window that exists for popups, which gives tests a way to make the
        // presenter fail. The refusal comes before anything is recorded.
        if (window != "main") {
            return std::unexpected("window not found: " + std::string(window));
        }
        popups.push_back({menu, std::string(window), at});
        return {};
    }
    void set_app_menu(const std::shared_ptr<MenuNode>& menu) override { app_menu = menu; }
    std::expected<void, std::string> set_window_menu(const std::shared_ptr<MenuNode>& menu,
                                                     std::string_view window) override {
        // Calls are kept in order rather than by window, so a replaced menu still shows up as an
        // earlier entry.
        window_menus.emplace_back(std::string(window), menu);
        return {};
    }
    void show_about(const AboutMetadata& about, std::string_view window) override {
        // A missing name is recorded as an empty string.
        abouts.emplace_back(about.name.value_or(""), std::string(window));
    }
    void run_predefined(PredefinedKind action, std::string_view window) override {
        actions.emplace_back(action, std::string(window));
    }

    PickHandler pick;
    std::vector<Popup> popups;
    // Null until the group installs a menu, then the latest one installed.
    std::shared_ptr<MenuNode> app_menu;
    std::vector<std::pair<std::string, std::shared_ptr<MenuNode>>> window_menus;
    std::vector<std::pair<std::string, std::string>> abouts;
    std::vector<std::pair<PredefinedKind, std::string>> actions;
};

// Gives each test a fresh group, host, presenter and webview. The group owns the presenter, while
// the fixture keeps a plain pointer to read what was recorded.
class MenuGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The default menu test expects this name as the title of the first submenu and inside its
        // About item.
        host_.package_.name = "Zorvia";
        auto presenter = std::make_unique<FakePresenter>();
        // The pointer has to be taken before the move, which leaves the local unique_ptr empty. It
        // stays usable as long as the group keeps its presenter.
        presenter_ = presenter.get();
        group_ = std::make_unique<MenuGroup>(std::move(presenter));
        // A failure here stops the test body from running at all, so no test works with a group
        // that was not set up.
        ASSERT_TRUE(group_->setup(nullptr, host_));
    }

    // Each call uses the same webview, which is why a rid answered by one command is valid in the
    // next.
    CommandResult ask(std::string_view command, json args) {
        return answer_of(*group_, command, std::move(args), webview_);
    }
    // The rid of a new node; fails the test when it cannot be made.
    bridge::ResourceId make(std::string_view kind, json options = json::object()) {
        const auto answer = ask("new", {{"kind", kind}, {"options", std::move(options)}});
        EXPECT_TRUE(answer) << (answer ? "" : answer.error());
        // The answer is an array with the rid first. ASSERT cannot be used in a function that
        // returns a value, so a failure is recorded with EXPECT and 0 is returned in place of a
        // rid.
        return answer ? answer->at(0).get<bridge::ResourceId>() : 0;
    }
    // The rid must belong to a menu node in the table, because the lookup result is dereferenced
    // without a check.
    std::shared_ptr<MenuNode> node(bridge::ResourceId rid) {
        return *webview_->resources().get<MenuNode>(rid);
    }
    // The ids of a menu's items, in order.
    std::vector<std::string> ids(bridge::ResourceId menu) {
        std::vector<std::string> result;
        for (const auto& item : node(menu)->items()) {
            result.push_back(item->id());
        }
        return result;
    }

    // Members are destroyed in reverse order, so the group goes before the host it was set up
    // with.
    testing::FakeHost host_;
    FakePresenter* presenter_ = nullptr;
    std::unique_ptr<MenuGroup> group_;
    std::shared_ptr<bridge::testing::FakeWebview> webview_ =
        std::make_shared<bridge::testing::FakeWebview>();
};

// The items mix an existing rid, for the save item, with option objects that are built on the way,
// one of them a submenu with an item of its own.
TEST_F(MenuGroupTest, BuildsATreeFromNestedOptionsEachNodeInTheTable) {
    const auto save = make("MenuItem", {{"id", "save"}, {"text", "Save"}});
    const auto answer =
        ask("new", {{"kind", "Menu"},
                    {"options",
                     {{"id", "context"},
                      {"items",
                       {save,
                        {{"kind", "Check"}, {"id", "wrap"}, {"text", "Wrap"}, {"checked", true}},
                        {{"kind", "Predefined"}, {"item", "Separator"}},
                        {{"kind", "Submenu"},
                         {"id", "more"},
                         {"text", "More"},
                         {"items",
                          {{{"kind", "MenuItem"},
                            {"id", "deep"},
                            {"text", "Deep"},
                            {"enabled", false},
                            {"accelerator", "CmdOrCtrl+Shift+D"}}}}}}}}}});
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ((*answer)[1], "context");
    const auto menu = (*answer)[0].get<bridge::ResourceId>();
    // The separator was given no id, so its expected value is read from the node itself; the line
    // checks the other ids and the order.
    EXPECT_EQ(ids(menu),
              (std::vector<std::string>{"save", "wrap", node(menu)->items()[2]->id(), "more"}));
    // Every node made on the way has its own rid; items answers them with their kinds.
    const auto items = ask("items", {{"rid", menu}});
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 4U);
    const std::vector<std::string> kinds = {"MenuItem", "Check", "Predefined", "Submenu"};
    for (std::size_t index = 0; index < kinds.size(); ++index) {
        const auto rid = (*items)[index][0].get<bridge::ResourceId>();
        EXPECT_EQ((*items)[index][1], kinds[index]);
        // This compares pointers: the rid must lead to the very node held by the menu, not to an
        // equal copy, or a setter would not reach what the menu shows.
        EXPECT_EQ(node(rid), node(menu)->items()[index]);
    }
    // Six nodes: the save item made first, the menu, the check item, the separator, the submenu
    // and the item inside it.
    EXPECT_EQ(webview_->resources().size(), 6U);

    // The item sits inside the submenu, so the search has to go below the first level. An id that
    // is not found answers null rather than an error.
    const auto deep = ask("get", {{"rid", menu}, {"id", "deep"}});
    ASSERT_TRUE(deep);
    EXPECT_EQ((*deep)[1], "MenuItem");
    const auto deep_rid = (*deep)[0];
    EXPECT_EQ(ask("text", {{"rid", deep_rid}}), CommandResult(ordered_json("Deep")));
    EXPECT_EQ(ask("is_enabled", {{"rid", deep_rid}}), CommandResult(ordered_json(false)));
    EXPECT_EQ(node(deep_rid)->accelerator(), "CmdOrCtrl+Shift+D");
    EXPECT_EQ(ask("is_checked", {{"rid", (*items)[1][0]}}), CommandResult(ordered_json(true)));
    EXPECT_EQ(ask("get", {{"rid", menu}, {"id", "missing"}}), CommandResult(ordered_json(nullptr)));
    // get searches the items, not the menu itself.
    EXPECT_EQ(ask("get", {{"rid", menu}, {"id", "context"}}), CommandResult(ordered_json(nullptr)));
}

// The first item is valid and the second has a key that does not exist. An unchanged table size
// shows that neither the menu nor the good item made before the failure stays behind.
TEST_F(MenuGroupTest, AFailedNewLeavesNothingInTheTable) {
    const auto before = webview_->resources().size();
    const auto answer =
        ask("new", {{"kind", "Menu"},
                    {"options",
                     {{"items",
                       {{{"kind", "MenuItem"}, {"text", "fine"}},
                        {{"kind", "MenuItem"}, {"accelerator", "Ctrl+Banana"}}}}}}});
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("Ctrl+Banana"), std::string::npos) << answer.error();
    EXPECT_EQ(webview_->resources().size(), before);
}

// Setters answer null, so each change is confirmed by a getter or on the node itself. The first
// reads also pin the defaults: a new item is enabled and a new check item is unchecked. A null
// accelerator or icon clears the value.
TEST_F(MenuGroupTest, GettersFollowSetters) {
    const auto item = make("MenuItem");
    const auto check = make("Check", {{"text", "Wrap"}});
    EXPECT_EQ(ask("set_text", {{"rid", item}, {"text", "Renamed"}}), CommandResult(nullptr));
    EXPECT_EQ(ask("text", {{"rid", item}, {"kind", "MenuItem"}}),
              CommandResult(ordered_json("Renamed")));
    EXPECT_EQ(ask("is_enabled", {{"rid", item}}), CommandResult(ordered_json(true)));
    EXPECT_EQ(ask("set_enabled", {{"rid", item}, {"enabled", false}}), CommandResult(nullptr));
    EXPECT_EQ(ask("is_enabled", {{"rid", item}}), CommandResult(ordered_json(false)));
    EXPECT_EQ(ask("is_checked", {{"rid", check}}), CommandResult(ordered_json(false)));
    EXPECT_EQ(ask("set_checked", {{"rid", check}, {"kind", "Check"}, {"checked", true}}),
              CommandResult(nullptr));
    EXPECT_EQ(ask("is_checked", {{"rid", check}}), CommandResult(ordered_json(true)));
    EXPECT_EQ(ask("set_accelerator", {{"rid", check}, {"accelerator", "Alt+F4"}}),
              CommandResult(nullptr));
    EXPECT_EQ(node(check)->accelerator(), "Alt+F4");
    EXPECT_EQ(ask("set_accelerator", {{"rid", check}, {"accelerator", nullptr}}),
              CommandResult(nullptr));
    EXPECT_EQ(node(check)->accelerator(), std::nullopt);

    // One pixel with four bytes of data is enough here. The image goes straight into the table, as
    // only its rid matters to the menu commands.
    auto image = Image::make(1, 1, {1, 2, 3, 4});
    ASSERT_TRUE(image);
    const auto image_rid = *webview_->resources().add(std::make_shared<Image>(std::move(*image)));
    const auto icon = make("Icon", {{"icon", image_rid}});
    // The node must share the Image object from the table, which the pointer comparison shows.
    EXPECT_EQ(node(icon)->icon(), *webview_->resources().get<Image>(image_rid));
    EXPECT_EQ(ask("set_icon", {{"rid", icon}, {"icon", nullptr}}), CommandResult(nullptr));
    EXPECT_EQ(node(icon)->icon(), nullptr);
    EXPECT_EQ(ask("set_icon", {{"rid", icon}, {"icon", image_rid}}), CommandResult(nullptr));
    EXPECT_NE(node(icon)->icon(), nullptr);
}

// A rid whose node is of another kind than the caller states is refused with the same text as an
// unknown rid. When the rid is good but the command does not fit the kind, the error names the
// actual kind instead.
TEST_F(MenuGroupTest, RefusesWrongKindsUnknownRidsAndMisplacedState) {
    const auto item = make("MenuItem");
    const auto menu = make("Menu");
    const auto invalid = [](bridge::ResourceId rid) {
        return command_error(bridge::invalid_resource_text(rid));
    };
    // The whole table is built before the first command is asked, so the extra Menu made in the
    // last row already exists by then. Rid 7 serves as one that is not in the table.
    const std::tuple<std::string_view, json, CommandResult> cases[] = {
        {"text", {{"rid", item}, {"kind", "Check"}}, invalid(item)},
        {"text", {{"rid", item}, {"kind", "Nonsense"}}, invalid(item)},
        {"append", {{"rid", menu}, {"items", json::array({item, "Check"})}}, invalid(item)},
        {"text", {{"rid", 7}}, invalid(7)},
        {"is_checked",
         {{"rid", item}},
         command_error("Only Check items have a checked state; the resource " +
                       std::to_string(item) + " is a MenuItem.")},
        {"set_icon",
         {{"rid", item}, {"icon", nullptr}},
         command_error("Only Icon items show an icon; the resource " + std::to_string(item) +
                       " is a MenuItem.")},
        {"items",
         {{"rid", item}},
         command_error("Only a Menu or a Submenu holds items and can be shown; the resource " +
                       std::to_string(item) + " is a MenuItem.")},
        {"text",
         {{"rid", "x"}},
         command_error("invalid args `rid` for command `text`: expected a menu or menu item "
                       "resource id or a [rid, kind] pair")},
        {"append",
         {{"rid", menu}, {"items", make("Menu")}},
         command_error("A Menu cannot be an item of another menu; make it a Submenu instead.")},
    };
    for (const auto& [command, args, expected] : cases) {
        SCOPED_TRACE(args.dump());
        EXPECT_EQ(ask(command, args), expected);
    }
    // Only the start of this error is compared, enough to show that the kind argument is blamed.
    const auto unknown_kind = ask("new", {{"kind", "Radio"}});
    ASSERT_FALSE(unknown_kind);
    EXPECT_NE(unknown_kind.error().find("invalid args `kind` for command `new`"),
              std::string::npos);
    // A predefined item needs a known item name; an unknown one and a missing one both fail.
    EXPECT_FALSE(ask("new", {{"kind", "Predefined"}, {"options", {{"item", "Teleport"}}}}));
    EXPECT_FALSE(ask("new", {{"kind", "Predefined"}}));
}

// Items may be given as a bare rid, a [rid, kind] pair or options to build from. Positions count
// from zero, and each step below depends on the order left by the one before.
TEST_F(MenuGroupTest, InsertRemoveAndRemoveAtWorkByPosition) {
    const auto menu = make("Menu");
    const auto a = make("MenuItem", {{"id", "a"}});
    const auto b = make("MenuItem", {{"id", "b"}});
    const auto c = make("Check", {{"id", "c"}});
    EXPECT_EQ(ask("append", {{"rid", menu}, {"items", b}}), CommandResult(nullptr));
    EXPECT_EQ(ask("prepend", {{"rid", menu}, {"items", json::array({a, "MenuItem"})}}),
              CommandResult(nullptr));
    // With a and b in the menu, position 2 equals the item count, which is allowed and appends.
    EXPECT_EQ(ask("insert", {{"rid", menu}, {"items", {c}}, {"position", 2}}),
              CommandResult(nullptr));
    EXPECT_EQ(ids(menu), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(
        ask("insert",
            {{"rid", menu}, {"items", {{{"kind", "MenuItem"}, {"id", "first"}}}}, {"position", 0}}),
        CommandResult(nullptr));
    EXPECT_EQ(ids(menu), (std::vector<std::string>{"first", "a", "b", "c"}));
    // Four items allow positions 0 to 4, so 5 is an error and the menu stays as it was.
    EXPECT_EQ(ask("insert", {{"rid", menu}, {"items", a}, {"position", 5}}),
              command_error("The position 5 is past the end of the menu, which holds 4 items."));

    // In first, a, b, c, position 2 is b, and the answer gives its rid and kind so that the caller
    // can go on using it.
    EXPECT_EQ(ask("remove_at", {{"rid", menu}, {"position", 2}}),
              CommandResult(ordered_json::array({b, "MenuItem"})));
    // Three items are left, so position 3 is past the end. Removing there answers null, whereas
    // inserting too far is an error.
    EXPECT_EQ(ask("remove_at", {{"rid", menu}, {"position", 3}}),
              CommandResult(ordered_json(nullptr)));
    EXPECT_EQ(ask("remove", {{"rid", menu}, {"item", json::array({c, "Check"})}}),
              CommandResult(nullptr));
    // The first removal took c out of the menu but not out of the table: the rid still resolves,
    // and the error can name the item by its id.
    EXPECT_EQ(ask("remove", {{"rid", menu}, {"item", c}}),
              command_error("The item \"c\" is not an item of this menu."));
    EXPECT_EQ(ids(menu), (std::vector<std::string>{"first", "a"}));
}

// Modifier names ignore case and have aliases: Option sets alt, and Meta or Super sets super. Keys
// come out in one spelling, so "Esc" becomes "Escape" and "q" becomes "Q". The plus sign is both
// separator and key, so "Ctrl++" means control with "+".
TEST(Accelerators, ReadModifiersAndOneKey) {
    const auto accelerator = [](bool control, bool alt, bool shift, bool super, std::string key) {
        return Accelerator{
            .control = control, .alt = alt, .shift = shift, .super = super, .key = std::move(key)};
    };
    const std::pair<std::string_view, Accelerator> good[] = {
        {"CmdOrCtrl+Shift+N", accelerator(true, false, true, false, "N")},
        {"commandorcontrol+q", accelerator(true, false, false, false, "Q")},
        {"Option+Super+F24", accelerator(false, true, false, true, "F24")},
        {"Meta+Alt+PageDown", accelerator(false, true, false, true, "PageDown")},
        {"Ctrl+Plus", accelerator(true, false, false, false, "Plus")},
        {"Ctrl++", accelerator(true, false, false, false, "+")},
        {"Shift+Esc", accelerator(false, false, true, false, "Escape")},
        {"Enter", accelerator(false, false, false, false, "Return")},
        {"Control+/", accelerator(true, false, false, false, "/")},
        {"Alt+7", accelerator(false, true, false, false, "7")},
    };
    for (const auto& [text, expected] : good) {
        SCOPED_TRACE(text);
        const auto parsed = parse_accelerator(text);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(*parsed, expected);
    }
    // Modifiers must come first and exactly one key must end the text, so "Ctrl+Shift" and
    // "N+Ctrl" fail. F24 is accepted above, while F0 and F25 are refused. Spaces are not trimmed,
    // as "Ctrl+ A" shows.
    const std::string_view bad[] = {"",        "Ctrl+",   "Ctrl+Shift", "N+Ctrl", "Ctrl+F25",
                                    "Ctrl+F0", "Ctrl++A", "Hyper+A",    "Ctrl+é", "Ctrl+ A"};
    for (const auto text : bad) {
        SCOPED_TRACE(text);
        const auto parsed = parse_accelerator(text);
        ASSERT_FALSE(parsed);
        // The message has to open with the text as it was typed, even when that is empty.
        EXPECT_TRUE(parsed.error().starts_with("The accelerator \"" + std::string(text) + "\""))
            << parsed.error();
    }
}

// Follows three ways of showing a menu: as a popup, as the application menu and as a window's
// menu. Commands that fail must leave no trace in the presenter's records.
TEST_F(MenuGroupTest, ShowingMenusReachesThePresenter) {
    const auto menu = make("Menu");
    const auto other = make("Menu");
    EXPECT_EQ(ask("popup", {{"rid", menu}, {"at", {{"x", 12.5}, {"y", 40}}}}),
              CommandResult(nullptr));
    // With neither a window nor a point given, the popup still succeeds, and the presenter gets no
    // position rather than a zero one.
    EXPECT_EQ(ask("popup", {{"rid", menu}, {"kind", "Menu"}}), CommandResult(nullptr));
    ASSERT_EQ(presenter_->popups.size(), 2U);
    EXPECT_EQ(presenter_->popups[0].menu, node(menu));
    EXPECT_EQ(presenter_->popups[0].window, "main");
    EXPECT_EQ(presenter_->popups[0].at, (MenuPoint{.x = 12.5, .y = 40}));
    EXPECT_EQ(presenter_->popups[1].at, std::nullopt);
    // The presenter's own error text reaches the caller unchanged.
    EXPECT_EQ(ask("popup", {{"rid", menu}, {"window", "gone"}}),
              command_error("window not found: gone"));
    EXPECT_FALSE(ask("popup", {{"rid", menu}, {"at", {{"x", "left"}}}}));

    EXPECT_EQ(ask("set_as_app_menu", {{"rid", menu}}), CommandResult(nullptr));
    EXPECT_EQ(presenter_->app_menu, node(menu));
    // Setting a menu answers the one it replaces as a rid and kind pair, or null when there was
    // none, as in the call before.
    EXPECT_EQ(ask("set_as_app_menu", {{"rid", other}}),
              CommandResult(ordered_json::array({menu, "Menu"})));
    EXPECT_EQ(presenter_->app_menu, node(other));

    EXPECT_EQ(ask("set_as_window_menu", {{"rid", menu}}), CommandResult(nullptr));
    // The earlier call named no window, yet this one answers its menu as replaced, so the default
    // window is "main".
    EXPECT_EQ(ask("set_as_window_menu", {{"rid", other}, {"window", "main"}}),
              CommandResult(ordered_json::array({menu, "Menu"})));
    ASSERT_EQ(presenter_->window_menus.size(), 2U);
    EXPECT_EQ(presenter_->window_menus[1], std::make_pair(std::string("main"), node(other)));

    // Both commands check the rid but otherwise just answer null here; the counts after the loop
    // show that they pass no popup or window menu to the presenter.
    for (const char* command : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"}) {
        EXPECT_EQ(ask(command, {{"rid", menu}}), CommandResult(nullptr));
        EXPECT_EQ(ask(command, {{"rid", 3}}), command_error(bridge::invalid_resource_text(3)));
    }
    EXPECT_EQ(presenter_->popups.size(), 2U);
    EXPECT_EQ(presenter_->window_menus.size(), 2U);
}

TEST_F(MenuGroupTest, DefaultMenuHoldsTheApplicationEditAndWindowMenus) {
    const auto answer = ask("create_default", json::object());
    ASSERT_TRUE(answer);
    const auto menu = node((*answer)[0].get<bridge::ResourceId>());
    // Creating the default menu does not install it; that takes a separate command.
    EXPECT_EQ(presenter_->app_menu, nullptr);
    std::vector<std::vector<PredefinedKind>> sections;
    for (const auto& submenu : menu->items()) {
        auto& kinds = sections.emplace_back();
        for (const auto& item : submenu->items()) {
            // Dereferencing relies on each item of the default submenus being a predefined one.
            // Each also needs a rid, so that a page can address it.
            kinds.push_back(*item->predefined());
            EXPECT_TRUE(item->rid());
        }
    }
    using enum PredefinedKind;
    // The comparison covers both the order of the submenus and the order inside them, separators
    // included.
    EXPECT_EQ(sections, (std::vector<std::vector<PredefinedKind>>{
                            {About, Separator, Quit},
                            {Undo, Redo, Separator, Cut, Copy, Paste, SelectAll},
                            {Minimize, Maximize, Fullscreen, CloseWindow}}));
    EXPECT_EQ(menu->items()[0]->text(), "Zorvia");
    EXPECT_EQ(menu->items()[0]->items()[0]->text(), "About Zorvia");
}

// Page items answer a pick with a menu event that carries their id, while predefined ones go back
// to the presenter and send no event. A pick on a disabled item does nothing.
TEST_F(MenuGroupTest, PickingActivatesPageItemsAndRunsPredefinedOnes) {
    const auto check = make("Check", {{"id", "wrap"}});
    const auto plain = make("MenuItem", {{"id", "open"}});
    const auto disabled = make("MenuItem", {{"id", "off"}, {"enabled", false}});
    const auto about = make("Predefined", {{"item", {{"About", {{"name", "Zorvia Pro"}}}}}});
    const auto copy = make("Predefined", {{"item", "Copy"}});
    ASSERT_TRUE(presenter_->pick);
    // The check item is picked twice on purpose: it turns on, then off again, so it ends unchecked
    // but still sends two events.
    for (const auto rid : {check, plain, disabled, check, about, copy}) {
        presenter_->pick(*node(rid), "main");
    }
    EXPECT_EQ(ask("is_checked", {{"rid", check}}), CommandResult(ordered_json(false)));
    using Event = std::pair<std::string, ordered_json>;
    EXPECT_EQ(host_.events,
              (std::vector<Event>{{"menu", "wrap"}, {"menu", "open"}, {"menu", "wrap"}}));
    // About goes through its own presenter call with the name from its options, not the package
    // name, and so is missing from the actions, where only Copy appears.
    EXPECT_EQ(presenter_->abouts,
              (std::vector<std::pair<std::string, std::string>>{{"Zorvia Pro", "main"}}));
    EXPECT_EQ(presenter_->actions, (std::vector<std::pair<PredefinedKind, std::string>>{
                                       {PredefinedKind::Copy, "main"}}));
}

} // namespace
} // namespace zorvia::shell::groups
