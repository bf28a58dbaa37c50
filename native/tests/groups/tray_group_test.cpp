/*
 * Tests the tray group with a fake desktop in place of a real one. A test sends commands as a page
 * would; the group asks FakeTray for an icon and then drives the FakeIcon it gets back, which
 * writes each value into a ShownIcon that the test reads. Events travel the other way: the test
 * calls the TrayIconEvents kept in the ShownIcon, and the group passes clicks to the page's
 * channel and picked items to the pick handler. Icons live in the host's application resources,
 * while the menus and images they use come from the page's own table.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../bridge/bridge_test_support.hpp"
#include "groups_test_support.hpp"
#include "shell/groups/image.hpp"
#include "shell/groups/menu_model.hpp"
#include "shell/groups/tray_group.hpp"

namespace zorvia::shell::groups {
namespace {

using nlohmann::json;
using testing::answer_of;

// What the desktop was told about one icon.
struct ShownIcon {
    std::string id;
    // The callbacks the group handed over; a test calls them to play the part of the desktop.
    TrayIconEvents events;
    std::shared_ptr<const Image> image;
    std::string tooltip;
    std::string title;
    bool visible = false;
    bool menu_on_left_click = false;
    std::shared_ptr<MenuNode> menu;
    // Set by FakeIcon's destructor, so true means that the group has really let go of the icon and
    // not merely hidden it.
    bool removed = false;
};

// Shares its ShownIcon with FakeTray::icons, so the record outlives the icon and can still be read
// after a removal.
class FakeIcon final : public TrayIcon {
public:
    explicit FakeIcon(std::shared_ptr<ShownIcon> shown) : shown_(std::move(shown)) {}
    ~FakeIcon() override { shown_->removed = true; }
    FakeIcon(const FakeIcon&) = delete;
    FakeIcon& operator=(const FakeIcon&) = delete;

    void set_icon(std::shared_ptr<const Image> icon) override { shown_->image = std::move(icon); }
    void set_tooltip(const std::string& text) override { shown_->tooltip = text; }
    void set_title(const std::string& title) override { shown_->title = title; }
    void set_visible(bool visible) override { shown_->visible = visible; }
    void set_menu_on_left_click(bool on_left) override { shown_->menu_on_left_click = on_left; }
    void set_menu(std::shared_ptr<MenuNode> menu) override { shown_->menu = std::move(menu); }

private:
    std::shared_ptr<ShownIcon> shown_;
};

// A desktop that answers at once, or, with `answer_later`, when the test says so.
class FakeTray final : public TrayBackend {
public:
    // Packs the whole answer into one closure, so that the immediate and the delayed mode take the
    // same steps. desktop_has_tray is read when the closure runs and not when create is called,
    // which lets a test decide the outcome of a request that is already waiting. A refusal adds
    // nothing to `icons`.
    void create(const std::string& id, TrayIconEvents events, Created created) override {
        auto answer = [this, id, events = std::move(events), created = std::move(created)] {
            if (!desktop_has_tray) {
                created(std::unexpected(std::string("this desktop shows no tray icons")));
                return;
            }
            auto shown = std::make_shared<ShownIcon>();
            shown->id = id;
            shown->events = events;
            icons.push_back(shown);
            created(std::make_unique<FakeIcon>(shown));
        };
        if (answer_later) {
            waiting.emplace_back(std::move(answer));
        } else {
            answer();
        }
    }

    bool desktop_has_tray = true;
    bool answer_later = false;
    // Held answers in order of arrival. Running one does not take it out, so the indexes stay
    // valid, and a test must run each of them only once.
    std::vector<std::function<void()>> waiting;
    std::vector<std::shared_ptr<ShownIcon>> icons;
};

class TrayGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto tray = std::make_unique<FakeTray>();
        // The group takes ownership of the backend in the next step, so this plain pointer is good
        // only as long as group_ lives.
        tray_ = tray.get();
        group_ = make_tray_group(std::move(tray),
                                 [this](MenuNode& item) { picked_.push_back(item.id()); });
        ASSERT_TRUE(group_->setup(nullptr, host_));
    }

    // The page goes along with each command because the rids of menus and images are looked up in
    // its table.
    CommandResult ask(std::string_view command, json args) {
        return answer_of(*group_, command, std::move(args), page_);
    }

    // Holds a node in the page's table, as the menu group would.
    bridge::ResourceId hold(const std::shared_ptr<MenuNode>& node) {
        // The table hands out the rid, so the node can be told its own only after it has been
        // added.
        auto rid = page_->resources().add(node);
        EXPECT_TRUE(rid);
        node->set_rid(*rid);
        return *rid;
    }

    bridge::ResourceId hold_image() {
        // A single pixel of four bytes, all different, so that swapped or lost channels would show
        // when the bytes are compared.
        auto image = Image::make(1, 1, {1, 2, 3, 4});
        EXPECT_TRUE(image);
        auto rid = page_->resources().add(std::make_shared<Image>(std::move(*image)));
        EXPECT_TRUE(rid);
        return *rid;
    }

    testing::FakeHost host_;
    std::shared_ptr<bridge::testing::FakeWebview> page_ =
        std::make_shared<bridge::testing::FakeWebview>();
    FakeTray* tray_ = nullptr;
    std::unique_ptr<bridge::Service> group_;
    std::vector<std::string> picked_;
    std::shared_ptr<MenuChanges> changes_ = std::make_shared<MenuChanges>();
};

TEST_F(TrayGroupTest, NewShowsTheIconWithEveryOptionAndFindsItAgainById) {
    const auto image = hold_image();
    const auto menu = MenuNode::make(changes_, MenuKind::Menu, "tray-menu");
    const auto menu_rid = hold(menu);
    // The menu is given here as a pair of rid and kind name; other tests pass the bare rid, and
    // both forms have to work.
    const auto made = ask("new", {{"options",
                                   {{"id", "unread"},
                                    {"icon", image},
                                    {"menu", json::array({menu_rid, "Menu"})},
                                    {"tooltip", "3 unread messages"},
                                    {"title", "Zorvia"},
                                    {"menuOnLeftClick", false}}}});
    ASSERT_TRUE(made) << made.error();
    // The answer is a pair of the icon's rid and its id. The id matters when the caller gave none
    // and one was generated.
    ASSERT_EQ(made->size(), 2U);
    EXPECT_EQ((*made)[1], "unread");
    const auto rid = (*made)[0].get<bridge::ResourceId>();

    ASSERT_EQ(tray_->icons.size(), 1U);
    const ShownIcon& shown = *tray_->icons[0];
    EXPECT_EQ(shown.id, "unread");
    ASSERT_NE(shown.image, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(shown.image->rgba().begin(), shown.image->rgba().end()),
              (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(shown.menu, menu);
    EXPECT_EQ(shown.tooltip, "3 unread messages");
    EXPECT_EQ(shown.title, "Zorvia");
    // No option asked for this: a new icon is made visible by the group itself.
    EXPECT_TRUE(shown.visible);
    EXPECT_FALSE(shown.menu_on_left_click);

    // The icon belongs to the application: a page finds it by id, and it is not in the page's
    // own table.
    EXPECT_EQ(ask("get_by_id", {{"id", "unread"}}), CommandResult(json(rid)));
    EXPECT_NE(host_.app_resources().find(rid), nullptr);
    // The page's table already holds an image and a menu, so this passes only if the icon's rid is
    // not one of theirs.
    EXPECT_EQ(page_->resources().find(rid), nullptr);
    EXPECT_EQ(ask("get_by_id", {{"id", "other"}}), CommandResult(json(nullptr)));
}

TEST_F(TrayGroupTest, IdsAreGeneratedUniqueAndFreedWhenTheIconGoes) {
    // Missing options and an empty options object both mean defaults throughout, a generated id
    // included.
    const auto first = ask("new", json::object());
    const auto second = ask("new", {{"options", json::object()}});
    ASSERT_TRUE(first && second);
    EXPECT_NE((*first)[1], (*second)[1]);
    EXPECT_TRUE(tray_->icons[0]->menu_on_left_click) << "the menu opens on a left click by default";

    ASSERT_TRUE(ask("new", {{"options", {{"id", "unread"}}}}));
    EXPECT_EQ(ask("new", {{"options", {{"id", "unread"}}}}),
              command_error("A tray icon with the id \"unread\" already exists."));
    // The first two icons and "unread" make three; the duplicate was refused before the desktop
    // was asked. That also fixes the indexes used below: 0 is the first icon, 2 is "unread".
    EXPECT_EQ(tray_->icons.size(), 3U) << "a refused icon never reaches the desktop";

    EXPECT_EQ(ask("remove_by_id", {{"id", "unread"}}), CommandResult(json(nullptr)));
    EXPECT_TRUE(tray_->icons[2]->removed);
    EXPECT_EQ(ask("get_by_id", {{"id", "unread"}}), CommandResult(json(nullptr)));
    EXPECT_EQ(ask("remove_by_id", {{"id", "unread"}}), CommandResult(json(nullptr)))
        << "removing twice is not an error";
    // Works only because the removal above gave the id back.
    EXPECT_TRUE(ask("new", {{"options", {{"id", "unread"}}}}));

    // Closed through its rid, as pages close any resource: gone for get_by_id too.
    const auto rid = (*first)[0].get<bridge::ResourceId>();
    ASSERT_TRUE(bridge::close_resource(rid, {&host_.app_resources()}));
    EXPECT_TRUE(tray_->icons[0]->removed);
    EXPECT_EQ(ask("get_by_id", {{"id", (*first)[1]}}), CommandResult(json(nullptr)));
}

TEST_F(TrayGroupTest, ADesktopWithoutATrayRefusesWithItsOwnText) {
    tray_->desktop_has_tray = false;
    EXPECT_EQ(ask("new", {{"options", {{"id", "unread"}}}}),
              command_error("this desktop shows no tray icons"));
    // The refusal must leave nothing behind, neither a resource in the application's table nor an
    // id that can be found.
    EXPECT_EQ(host_.app_resources().size(), 0U);
    EXPECT_EQ(ask("get_by_id", {{"id", "unread"}}), CommandResult(json(nullptr)));
}

TEST_F(TrayGroupTest, NewAnswersOnceTheDesktopTookTheIcon) {
    tray_->answer_later = true;
    // Uses call because ask would need an answer, and there is none until the test runs the
    // waiting closure.
    const auto first = testing::call(*group_, "new", {{"options", {{"id", "unread"}}}}, page_);
    EXPECT_TRUE(first.handled);
    EXPECT_EQ(first.answers, 0);
    // While the desktop has not answered, the id is taken.
    EXPECT_EQ(ask("new", {{"options", {{"id", "unread"}}}}),
              command_error("A tray icon with the id \"unread\" already exists."));
    // A taken id is not yet a findable one: until the desktop agrees there is no rid to answer
    // with.
    EXPECT_EQ(ask("get_by_id", {{"id", "unread"}}), CommandResult(json(nullptr)));

    tray_->desktop_has_tray = false;
    const auto refused = testing::call(*group_, "new", {{"options", {{"id", "muted"}}}}, page_);
    EXPECT_EQ(refused.answers, 0);
    // Two and not three, since the duplicate "unread" in between never reached the desktop.
    ASSERT_EQ(tray_->waiting.size(), 2U);
    // Answers come in the reverse order of the requests, so each result has to find its own id.
    // The flag is still false here, which refuses "muted"; it is set to true before "unread" is
    // let through.
    tray_->waiting[1]();
    EXPECT_EQ(ask("get_by_id", {{"id", "muted"}}), CommandResult(json(nullptr)));
    tray_->desktop_has_tray = true;
    tray_->waiting[0]();
    EXPECT_NE(ask("get_by_id", {{"id", "unread"}}), CommandResult(json(nullptr)));
    // The refused id is free again.
    tray_->answer_later = false;
    EXPECT_TRUE(ask("new", {{"options", {{"id", "muted"}}}}));
}

TEST_F(TrayGroupTest, SettersReachTheDesktopAndRefuseBadArguments) {
    const auto made = ask("new", {{"options", {{"tooltip", "before"}, {"title", "before"}}}});
    ASSERT_TRUE(made);
    const auto rid = (*made)[0].get<bridge::ResourceId>();
    // Refers to the record itself, which FakeTray::icons keeps alive, so later commands show up in
    // it.
    const ShownIcon& shown = *tray_->icons[0];
    const auto image = hold_image();
    const auto submenu = MenuNode::make(changes_, MenuKind::Submenu, "more");
    const auto submenu_rid = hold(submenu);
    const auto item = MenuNode::make(changes_, MenuKind::Normal, "open");
    const auto item_rid = hold(item);

    // `shown_right` is asked after the command and looks at what the desktop shows, so a refused
    // command can be checked for having changed nothing.
    struct Case {
        const char* command;
        json args;
        CommandResult answer;
        std::function<bool()> shown_right;
    };
    const std::string invalid = "invalid args `visible` for command `set_visible`: ";
    // The rows run in order on one icon and lean on each other. The refused "no" expects the icon
    // still hidden by the row before it, and the refused menu item expects the submenu set just
    // earlier, so moving rows can break them. A null clears a value: the tooltip becomes empty,
    // the image and the menu become null pointers. The template and temp folder commands are
    // checked by their answer alone, as FakeIcon records nothing for them.
    const Case cases[] = {
        {"set_tooltip",
         {{"tooltip", "2 unread"}},
         json(nullptr),
         [&] { return shown.tooltip == "2 unread"; }},
        {"set_tooltip",
         {{"tooltip", nullptr}},
         json(nullptr),
         [&] { return shown.tooltip.empty(); }},
        {"set_title",
         {{"title", "Zorvia (2)"}},
         json(nullptr),
         [&] { return shown.title == "Zorvia (2)"; }},
        {"set_visible", {{"visible", false}}, json(nullptr), [&] { return !shown.visible; }},
        {"set_visible",
         {{"visible", "no"}},
         command_error(invalid + "invalid type: string \"no\", expected a boolean"),
         [&] { return !shown.visible; }},
        {"set_show_menu_on_left_click",
         {{"onLeft", false}},
         json(nullptr),
         [&] { return !shown.menu_on_left_click; }},
        {"set_icon", {{"icon", image}}, json(nullptr), [&] { return shown.image != nullptr; }},
        {"set_icon", {{"icon", nullptr}}, json(nullptr), [&] { return shown.image == nullptr; }},
        {"set_menu", {{"menu", submenu_rid}}, json(nullptr), [&] { return shown.menu == submenu; }},
        {"set_menu",
         {{"menu", item_rid}},
         command_error("A tray icon's menu must be a Menu or a Submenu, not a MenuItem."),
         [&] { return shown.menu == submenu; }},
        {"set_menu", {{"menu", nullptr}}, json(nullptr), [&] { return shown.menu == nullptr; }},
        {"set_icon_as_template", {{"asTemplate", true}}, json(nullptr), [] { return true; }},
        {"set_temp_dir_path", {{"path", "/tmp/icons"}}, json(nullptr), [] { return true; }},
        {"set_temp_dir_path",
         {{"path", 5}},
         command_error("invalid args `path` for command `set_temp_dir_path`: invalid type: "
                       "integer `5`, expected a string or null"),
         [] { return true; }},
    };
    for (const auto& [command, args, answer, shown_right] : cases) {
        SCOPED_TRACE(std::string(command) + " " + args.dump());
        // The rows are constant and leave out the rid, so it is added to a copy.
        json with_rid = args;
        with_rid["rid"] = rid;
        EXPECT_EQ(ask(command, with_rid), answer);
        EXPECT_TRUE(shown_right());
    }

    // An unknown rid, a page image rid where a tray rid belongs, and a missing rid.
    const std::string missing_image = "The resource id 4242 is invalid.";
    EXPECT_EQ(ask("set_title", {{"rid", 4242}, {"title", "x"}}),
              command_error("The resource id 4242 is invalid."));
    // This rid is valid in the page's table, but it names no tray icon, so it gets the same text
    // as an unknown one.
    EXPECT_EQ(ask("set_title", {{"rid", image}, {"title", "x"}}),
              command_error("The resource id " + std::to_string(image) + " is invalid."));
    EXPECT_EQ(ask("set_icon", {{"rid", rid}, {"icon", 4242}}), command_error(missing_image));
    EXPECT_EQ(ask("set_title", {{"title", "x"}}),
              command_error("invalid args `rid` for command `set_title`: command set_title "
                            "missing required key rid"));
}

TEST_F(TrayGroupTest, ClicksGoToTheHandlerAndPickedItemsToTheMenu) {
    const auto menu = MenuNode::make(changes_, MenuKind::Menu, "");
    const auto submenu = MenuNode::make(changes_, MenuKind::Submenu, "more");
    const auto check = MenuNode::make(changes_, MenuKind::Check, "mute");
    // The check item sits two levels down, so a picked id has to be looked up through the whole
    // menu and not just in its top row.
    ASSERT_TRUE(submenu->append({check}));
    ASSERT_TRUE(menu->append({submenu}));
    const auto menu_rid = hold(menu);
    const auto made =
        ask("new", {{"options", {{"menu", menu_rid}}}, {"handler", "__CHANNEL__:77"}});
    ASSERT_TRUE(made) << made.error();
    const TrayIconEvents& events = tray_->icons[0]->events;

    events.menu_item_picked("mute");
    // An id the menu does not hold is passed over without reaching the handler.
    events.menu_item_picked("no such item");
    EXPECT_EQ(picked_, std::vector<std::string>{"mute"});

    // Picking an item sends the page nothing through the click channel, so the script counted
    // below comes from the click alone.
    ASSERT_TRUE(page_->scripts.empty());
    events.clicked("Left", 10, 20);
    ASSERT_EQ(page_->scripts.size(), 1U);
    // The delivery script carries the frame as one JSON string literal.
    const std::string& script = page_->scripts[0];
    // The argument lies between the first opening and the last closing bracket. It is parsed
    // twice: once to undo the string literal, once to read the frame inside it. The ordered type
    // keeps the keys as they were sent, which the text comparison of the message below relies on.
    const auto open = script.find('(');
    const auto close = script.rfind(')');
    ASSERT_NE(open, std::string::npos);
    const auto frame = nlohmann::ordered_json::parse(
        json::parse(script.substr(open + 1, close - open - 1)).get<std::string>());
    EXPECT_EQ(frame["callback"], 77);
    EXPECT_EQ(frame["payload"]["message"].dump(),
              R"({"type":"Click","id":")" + (*made)[1].get<std::string>() +
                  R"(","button":"Left","position":{"x":10,"y":20}})");

    // After the icon is gone, late clicks from the desktop change nothing.
    const auto rid = (*made)[0].get<bridge::ResourceId>();
    // Taking the icon out of the table leaves `taken` as the test's own hold on it, so that
    // closing it and letting it go are separate steps.
    auto taken = host_.app_resources().take(rid);
    taken->close();
    // The callbacks are copied while the icon is still held and called after it is let go, so they
    // must cope with an icon that no longer exists.
    const TrayIconEvents late = events;
    taken.reset();
    late.clicked("Left", 1, 1);
    late.menu_item_picked("mute");
    EXPECT_EQ(page_->scripts.size(), 1U);
    EXPECT_EQ(picked_.size(), 1U);
}

TEST_F(TrayGroupTest, WithoutAPickHandlerAPickedCheckItemFlips) {
    auto tray = std::make_unique<FakeTray>();
    // Taken before the move, because the group owns the backend afterwards. This local group has
    // its own desktop, apart from the fixture's.
    FakeTray& desktop = *tray;
    auto group = make_tray_group(std::move(tray));
    ASSERT_TRUE(group->setup(nullptr, host_));
    const auto menu = MenuNode::make(changes_, MenuKind::Menu, "");
    const auto check = MenuNode::make(changes_, MenuKind::Check, "mute");
    ASSERT_TRUE(menu->append({check}));
    ASSERT_TRUE(answer_of(*group, "new", {{"options", {{"menu", hold(menu)}}}}, page_));
    // With no handler given, the group has to act on the picked item itself, and the flipped check
    // mark is the visible sign of it.
    desktop.icons[0]->events.menu_item_picked("mute");
    EXPECT_TRUE(check->checked());
}

} // namespace
} // namespace zorvia::shell::groups
