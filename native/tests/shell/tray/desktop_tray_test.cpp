// The whole tray chain in one process: page commands through the real tray and menu groups, the
// desktop adapter over a private session bus, and a stand-in watcher and host reading the item.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../../bridge/bridge_test_support.hpp"
#include "../../groups/groups_test_support.hpp"
#include "private_bus.hpp"
#include "shell/groups/image.hpp"
#include "shell/groups/menu_group.hpp"
#include "shell/groups/tray_group.hpp"
#include "shell/gtk/desktop_tray.hpp"
#include "shell/gtk/tray/session_tray_backend.hpp"

namespace zorvia::tray_testing {
namespace {

namespace groups = shell::groups;
namespace tray = shell::gtk::tray;
using groups::MenuNode;
using nlohmann::json;
using nlohmann::ordered_json;
using shell::gtk::GErrorPtr;
using shell::gtk::make_desktop_tray;

// The adapter serves two objects on the item's own bus name: the icon at /StatusNotifierItem and
// its menu at /MenuBar. Reads and calls below pair each interface with its path.
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* menu_interface = "com.canonical.dbusmenu";

// Menus shown nowhere but in the tray.
class NoPresenter final : public groups::MenuPresenter {
public:
    // The handler is dropped because no menu is ever shown through this presenter. Picks in these
    // tests come from the tray callback, which calls MenuGroup::pick itself.
    void set_pick_handler(PickHandler /*handler*/) override {}
    std::expected<void, std::string> popup(const std::shared_ptr<MenuNode>& /*menu*/,
                                           std::string_view /*window*/,
                                           std::optional<groups::MenuPoint> /*at*/) override {
        // An error rather than silent success, so a menu command that ends up here by mistake
        // shows in the answer.
        return std::unexpected(std::string("no popups here"));
    }
    void set_app_menu(const std::shared_ptr<MenuNode>& /*menu*/) override {}
    std::expected<void, std::string> set_window_menu(const std::shared_ptr<MenuNode>& /*menu*/,
                                                     std::string_view /*window*/) override {
        return {};
    }
    void show_about(const groups::AboutMetadata& /*about*/, std::string_view /*window*/) override {}
    void run_predefined(groups::PredefinedKind /*action*/, std::string_view /*window*/) override {}
};

// The test thread plays the GTK main thread: it owns the default main context, as the main loop
// does while it dispatches page calls, and turns it whenever it waits.
class MainContextOwnership {
public:
    // GLib counts ownership per thread, so this thread can still iterate the context while holding
    // it, and another thread cannot. It also matters for g_main_context_invoke: called from
    // another thread, it queues its function while the context is owned here, but would run it in
    // place if nobody owned it.
    MainContextOwnership() { g_main_context_acquire(g_main_context_default()); }
    // A copy would release, in its destructor, an ownership it had never acquired.
    MainContextOwnership(const MainContextOwnership&) = delete;
    MainContextOwnership& operator=(const MainContextOwnership&) = delete;
    ~MainContextOwnership() { g_main_context_release(g_main_context_default()); }
};

// One page call whose answer may come on a later turn of the main loop.
struct LateAnswer {
    // Empty until the responder has run, which is what the waits test for. A responder called with
    // no result leaves it empty too, so that would look like no answer.
    std::optional<CommandResult> answer;
    // How many items the watcher had been given when the answer came.
    std::size_t registrations_at_answer = 0;
};

// Each test gets its own bus, watcher, application and page. A test sends page commands through
// the two groups and then reads the result back over `reader`, a separate connection, so what it
// compares has crossed the bus.
class DesktopTrayChain : public ::testing::Test {
protected:
    // The members with initialisers, among them the bus and the reader's connection, exist before
    // this body runs. The address is set before the tray is built so that the adapter finds the
    // private bus and not the desktop's own.
    DesktopTrayChain() {
        environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
        watcher.emplace(bus);
        auto menu_group = std::make_unique<groups::MenuGroup>(std::make_unique<NoPresenter>());
        // The plain pointer is taken before ownership moves into the Service pointer, because
        // pick() is called on the concrete MenuGroup. It stays valid as long as menus_service
        // holds the object.
        menus = menu_group.get();
        menus_service = std::move(menu_group);
        // Wired as the shell wires it: the tray's picks go through the menu group.
        tray_group = groups::make_tray_group(make_desktop_tray(),
                                             [this](MenuNode& item) { menus->pick(item, "main"); });
    }

    void SetUp() override {
        // Done here and not in the constructor because the fatal ASSERT macros return from the
        // function, which a constructor does not allow. Both groups are set up with the same
        // application, so they share its resources and its event list.
        ASSERT_TRUE(menus_service->setup(nullptr, app));
        ASSERT_TRUE(tray_group->setup(nullptr, app));
    }

    // Tasks left for the main loop (icons let go late) run against this test's bus, not the next.
    void TearDown() override {
        // The tray goes first, while the menu group its pick callback uses is still alive. Then go
        // the resources the application holds, which include the tray icons. The loop is drained
        // last, because letting these go can queue work for it.
        tray_group.reset();
        app.app_resources().clear();
        // The null context is the default one. Iterating with FALSE never blocks, so this ends
        // when nothing is ready and does not wait for timers that are not yet due.
        while (g_main_context_pending(nullptr) != FALSE) {
            g_main_context_iteration(nullptr, FALSE);
        }
    }

    // Sends one command and returns at once. The holder is shared with the responder, so an answer
    // that comes after the caller has given up still writes to live memory. The responder also
    // uses the fixture itself, so it must not run after the fixture is gone.
    std::shared_ptr<LateAnswer> ask_tray_later(std::string_view command, json args) {
        auto late = std::make_shared<LateAnswer>();
        bridge::Invocation invocation{
            .name = "plugin:tray|" + std::string(command),
            .command = std::string(command),
            .args = std::move(args),
            .origin = acl::CallerOrigin::local("zorvia://localhost/"),
            .grants = {},
            .webview = page,
            .responder = bridge::Responder([late, this](std::optional<CommandResult> result) {
                late->answer = std::move(result);
                // Counted at the moment of the answer, since a later count could not show which
                // came first. Some tests take the watcher away, hence the check.
                late->registrations_at_answer = watcher ? watcher->registrations().size() : 0;
            }),
        };
        // True means only that the group took the command. A `new` that ends in a refusal passes
        // here as well; its outcome comes through the responder.
        EXPECT_TRUE(tray_group->handle(invocation));
        return late;
    }

    // `new` through the page call, waited for; the answer.
    CommandResult create(json options) {
        const auto late = ask_tray_later("new", {{"options", std::move(options)}});
        // A wait that runs out becomes an ordinary command error, so the calling test fails with a
        // readable text instead of reading an empty optional.
        if (!iterate_until([&] { return late->answer.has_value(); })) {
            return command_error("no answer to new");
        }
        return *late->answer;
    }

    // For commands that are answered within the call. `new` has to go through create() or
    // ask_tray_later(), because its answer needs turns of the main loop.
    CommandResult ask_tray(std::string_view command, json args) {
        return groups::testing::answer_of(*tray_group, command, std::move(args), page);
    }
    CommandResult ask_menu(std::string_view command, json args) {
        return groups::testing::answer_of(*menus, command, std::move(args), page);
    }

    // The page's tray menu: a check item, a separator and a submenu.
    bridge::ResourceId school_menu() {
        const auto made = ask_menu(
            "new", {{"kind", "Menu"},
                    {"options",
                     {{"id", "tray-menu"},
                      {"items",
                       {{{"kind", "Check"}, {"id", "mute"}, {"text", "Mute"}, {"checked", false}},
                        {{"kind", "Predefined"}, {"item", "Separator"}},
                        {{"kind", "Submenu"},
                         {"text", "Lesson tools"},
                         {"id", "tools"},
                         {"items",
                          {{{"kind", "MenuItem"},
                            {"id", "quit-lesson"},
                            {"text", "Leave lesson"},
                            {"accelerator", "Ctrl+L"}}}}}}}}}});
        // The error is read only when there is one. After a failure the function returns 0, and
        // the test goes on to fail at its own checks.
        EXPECT_TRUE(made) << (made ? "" : made.error());
        return made ? made->at(0).get<bridge::ResourceId>() : 0;
    }

    bridge::ResourceId red_pixel() {
        // Half-transparent red shows both the channel order and any premultiplying: RGBA ff 00 00
        // 80 must arrive as ARGB 80 ff 00 00, while premultiplied red would be about 80 in place
        // of ff.
        auto image = groups::Image::make(1, 1, {0xff, 0x00, 0x00, 0x80});
        EXPECT_TRUE(image);
        // The image goes into the page's own table, so its id can be passed as `icon` just as a
        // page would pass it. Tray icons, by contrast, are kept in the application's table.
        auto rid = page->resources().add(std::make_shared<groups::Image>(std::move(*image)));
        EXPECT_TRUE(rid);
        return rid ? *rid : 0;
    }

    // The bus name the watcher was given for the latest item.
    std::string item_name() const {
        // Empty until the watcher has been given an item, so a test waits for the answer to `new`
        // before it reads anything by this name.
        return watcher->registrations().empty() ? "" : watcher->registrations().back().service;
    }

    // Returns the property as GVariant text, so strings carry their own quotes: the id lessons
    // reads as 'lessons'. A failed read comes back as text too and shows up in the comparison.
    std::string item(const char* property) {
        auto value = get_property(reader.get(), item_name(), "/StatusNotifierItem", item_interface,
                                  property);
        return value ? print(value->get()) : "error: " + value.error().message;
    }

    // The first of the icon's pixmaps: the page's own pixels for a one-pixel icon.
    std::string first_pixmap() {
        auto value = get_property(reader.get(), item_name(), "/StatusNotifierItem", item_interface,
                                  "IconPixmap");
        if (!value || g_variant_n_children(value->get()) == 0) {
            return "none";
        }
        // g_variant_get_child_value returns a new reference, which VariantPtr lets go.
        const VariantPtr first(g_variant_get_child_value(value->get(), 0));
        return print(first.get());
    }

    std::string layout() {
        // Only these properties are asked for, so others, such as one for the accelerator of
        // "Leave lesson", stay out of the expected text. The list ends in a null pointer because
        // the `^as` format needs it.
        const char* const names[] = {
            "label", "type", "toggle-type", "toggle-state", "children-display", nullptr};
        // Parent 0 is the root of the menu and depth -1 asks for all levels below it, so one reply
        // holds the whole tree along with its revision number.
        const auto reply = call(reader.get(), item_name(), "/MenuBar", menu_interface, "GetLayout",
                                g_variant_new("(ii^as)", 0, -1, names));
        return reply ? print(reply->get()) : "error: " + reply.error().message;
    }

    // Tells whether the item answered the call without an error, not whether anything was picked:
    // the separator and the submenu row return true and send no event.
    bool click_row(std::int32_t row) {
        return call(reader.get(), item_name(), "/MenuBar", menu_interface, "Event",
                    g_variant_new("(isvu)", row, "clicked", g_variant_new_int32(0), 0U))
            .has_value();
    }

    // Asked of the bus daemon without turning the main loop.
    bool owned_on_bus(const std::string& name) const {
        GError* raw_error = nullptr;
        // The synchronous call waits without dispatching the default main context. Work queued
        // there therefore stays queued, and the answer shows the bus as it was before that work
        // ran.
        const VariantPtr reply(g_dbus_connection_call_sync(
            reader.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &raw_error));
        const GErrorPtr error(raw_error);
        // A failed call also reads as not owned, so a false answer alone does not prove that the
        // name was released.
        gboolean owned = FALSE;
        if (reply != nullptr) {
            g_variant_get(reply.get(), "(b)", &owned);
        }
        return owned != FALSE;
    }

    // Looks at what the watcher has seen so far, which changes as the loop turns. That makes it
    // fit for iterate_until, where owned_on_bus would ask the daemon again on each turn.
    bool gone_from_bus(const std::string& name) const {
        const auto& gone = watcher->vanished_names();
        return std::find(gone.begin(), gone.end(), name) != gone.end();
    }

    // Members are built in this order and destroyed in reverse. The main context is owned before
    // the bus starts and until all else is gone, and the bus must stand above the watcher and the
    // reader, which both connect to it.
    MainContextOwnership main_thread;
    PrivateBus bus;
    zorvia::testing::ScopedEnvironment environment;
    // Optional so that a test can stop the watcher and start a new one on the same bus.
    std::optional<FakeWatcher> watcher;
    // The desktop's tray host, reading the item.
    GObjectPtr<GDBusConnection> reader = bus.connect();
    // The application around the groups; it records the events pages hear.
    groups::testing::FakeHost app;
    std::shared_ptr<bridge::testing::FakeWebview> page =
        std::make_shared<bridge::testing::FakeWebview>();
    groups::MenuGroup* menus = nullptr;
    std::unique_ptr<bridge::Service> menus_service;
    // Declared after the menu group so that it is destroyed first: its pick callback reaches
    // `menus` through the fixture.
    std::unique_ptr<bridge::Service> tray_group;
};

// What the host reads of school_menu(): ids count from 1 in the order the rows are shown.
std::string school_layout(std::uint32_t revision, int mute_state) {
    // The text is a revision followed by the root as (id, properties, children), with each child
    // boxed in a variant. An empty child list prints with its type, as @av []. The comparison is
    // exact, so the order of the properties counts as well.
    return "(uint32 " + std::to_string(revision) +
           ", (0, {'children-display': <'submenu'>}, ["
           "<(1, {'label': <'Mute'>, 'toggle-type': <'checkmark'>, 'toggle-state': <" +
           std::to_string(mute_state) +
           ">}, @av [])>, "
           "<(2, {'type': <'separator'>}, @av [])>, "
           "<(3, {'label': <'Lesson tools'>, 'children-display': <'submenu'>}, ["
           "<(4, {'label': <'Leave lesson'>}, @av [])>])>]))";
}

TEST_F(DesktopTrayChain, NewAnswersOnceTheWatcherHoldsTheItemWhichShowsThePagesOptions) {
    const auto menu = school_menu();
    const auto icon = red_pixel();
    const auto late = ask_tray_later("new", {{"options",
                                              {{"id", "lessons"},
                                               {"icon", icon},
                                               {"menu", json::array({menu, "Menu"})},
                                               {"tooltip", "2 lessons today"},
                                               {"title", "Zorvia"}}}});
    // The watcher lives on the bus, so nothing is known before the loop turns.
    EXPECT_FALSE(late->answer.has_value());
    // Turning the loop lets the adapter and the watcher, which share this thread, exchange their
    // messages.
    ASSERT_TRUE(iterate_until([&] { return late->answer.has_value(); }));
    ASSERT_TRUE(*late->answer) << late->answer->error();
    // One registration at the time of the answer shows that `new` waited for the watcher and did
    // not answer early.
    EXPECT_EQ(late->registrations_at_answer, 1U);
    const auto rid = (**late->answer)[0].get<bridge::ResourceId>();
    // The id is taken from this same answer, so this line checks only the shape and the name. The
    // get_by_id call below confirms the number independently.
    EXPECT_EQ(**late->answer, ordered_json::array({rid, "lessons"}));
    EXPECT_EQ(ask_tray("get_by_id", {{"id", "lessons"}}), CommandResult(ordered_json(rid)));

    EXPECT_TRUE(item_name().starts_with("org.kde.StatusNotifierItem-")) << item_name();
    EXPECT_EQ(item("Id"), "'lessons'");
    EXPECT_EQ(item("Title"), "'Zorvia'");
    // The four fields are icon name, icon pixmaps, title and description. The page's tooltip goes
    // into the title and the rest stay empty.
    EXPECT_EQ(item("ToolTip"), "('', @a(iiay) [], '2 lessons today', '')");
    // Straight RGBA from the page, ARGB in network order on the bus.
    EXPECT_EQ(first_pixmap(), "(1, 1, [byte 0x80, 0xff, 0x00, 0x00])");
    EXPECT_EQ(item("Status"), "'Active'");
    EXPECT_EQ(item("ItemIsMenu"), "true");
    // A tray without a menu starts at revision 1, and attaching this one makes it 2. The check
    // item was created unchecked, hence the state 0.
    EXPECT_EQ(layout(), school_layout(2, 0));
}

TEST_F(DesktopTrayChain, AClickInTheTrayMenuReachesThePageAndTheCheckMarkFollows) {
    const auto menu = school_menu();
    const auto made = create({{"id", "lessons"}, {"menu", menu}});
    ASSERT_TRUE(made) << made.error();
    // Listens to the connection that registered the item, and must exist before the click: a
    // signal sent earlier would be missed and the wait below would run out.
    SignalRecorder signals(reader.get(), watcher->registrations().back().sender.c_str());

    // Row 1 is the "Mute" check item, the first row in school_menu().
    ASSERT_TRUE(click_row(1));
    EXPECT_EQ(app.events,
              (std::vector<std::pair<std::string, ordered_json>>{{"menu", ordered_json("mute")}}));
    const auto mute = ask_menu("get", {{"rid", menu}, {"id", "mute"}});
    ASSERT_TRUE(mute && mute->is_array());
    // The click alone switched the item from unchecked to checked; the page sent no command to set
    // it.
    EXPECT_EQ(ask_menu("is_checked", {{"rid", *mute}}), CommandResult(ordered_json(true)));
    ASSERT_TRUE(iterate_until([&] { return signals.has("LayoutUpdated"); }));
    // One change after revision 2 gives 3, and the mark now reads 1.
    EXPECT_EQ(layout(), school_layout(3, 1));

    // A row the page cannot pick (the submenu's own row) and the separator send nothing.
    app.events.clear();
    EXPECT_TRUE(click_row(2));
    EXPECT_TRUE(click_row(3));
    EXPECT_TRUE(app.events.empty());
    // Rows inside a submenu continue the same numbering, so "Leave lesson" is row 4, after the
    // submenu's own row 3.
    ASSERT_TRUE(click_row(4));
    EXPECT_EQ(app.events, (std::vector<std::pair<std::string, ordered_json>>{
                              {"menu", ordered_json("quit-lesson")}}));
}

TEST_F(DesktopTrayChain, AClickOnTheIconReachesThePagesHandlerWithItsButton) {
    // The handler stands beside the options, not inside them. The number after the colon, 7, is
    // the callback id expected in each delivered message.
    const auto late =
        ask_tray_later("new", {{"options", {{"id", "lessons"}}}, {"handler", "__CHANNEL__:7"}});
    ASSERT_TRUE(iterate_until([&] { return late->answer.has_value(); }));
    ASSERT_TRUE(*late->answer) << late->answer->error();
    const std::vector<std::pair<const char*, const char*>> clicks{
        {"Activate", "Left"}, {"SecondaryActivate", "Middle"}, {"ContextMenu", "Right"}};
    for (const auto& [method, button] : clicks) {
        ASSERT_TRUE(call(reader.get(), item_name(), "/StatusNotifierItem", item_interface, method,
                         g_variant_new("(ii)", 120, 40)));
    }
    // Fatal because the loop below indexes the scripts by click. It also rules out a second
    // message for one click.
    ASSERT_EQ(page->scripts.size(), clicks.size());
    for (std::size_t index = 0; index < clicks.size(); ++index) {
        // The script hands the page one JSON text, quoted as a script string.
        const std::string& script = page->scripts[index];
        // The first opening and the last closing parenthesis enclose the whole argument, even if
        // the text between them contains parentheses.
        const auto open = script.find('(');
        const auto close = script.rfind(')');
        ASSERT_TRUE(open != std::string::npos && close != std::string::npos) << script;
        // Parsed twice: the first pass undoes the quoting and gives a string, the second reads
        // that string as the message object.
        const json delivered =
            json::parse(json::parse(script.substr(open + 1, close - open - 1)).get<std::string>());
        // The messages are numbered from 0 in the order of the clicks, and the position is the
        // pair 120, 40 passed to each method.
        EXPECT_EQ(delivered, json({{"callback", 7},
                                   {"payload",
                                    {{"index", index},
                                     {"message",
                                      {{"type", "Click"},
                                       {"id", "lessons"},
                                       {"button", clicks[index].second},
                                       {"position", {{"x", 120}, {"y", 40}}}}}}}}));
    }
    // Clicks on the icon go to the handler alone; the application's events are for picks from the
    // menu.
    EXPECT_TRUE(app.events.empty());
}

TEST_F(DesktopTrayChain, ThePagesChangesReachTheHost) {
    const auto made = create({{"id", "lessons"}});
    ASSERT_TRUE(made) << made.error();
    const auto rid = (*made)[0];
    // Started before the first change so that the signals checked at the end cover all the edits
    // made here.
    SignalRecorder signals(reader.get(), watcher->registrations().back().sender.c_str());
    EXPECT_EQ(layout(), "(uint32 1, (0, {'children-display': <'submenu'>}, @av []))");

    const auto menu = school_menu();
    ASSERT_EQ(ask_tray("set_menu", {{"rid", rid}, {"menu", json::array({menu, "Menu"})}}),
              CommandResult(ordered_json(nullptr)));
    EXPECT_EQ(layout(), school_layout(2, 0));
    // The tray follows later edits of the menu made through the menu group.
    const auto tools = ask_menu("get", {{"rid", menu}, {"id", "tools"}});
    ASSERT_TRUE(tools && tools->is_array());
    ASSERT_TRUE(ask_menu("set_text", {{"rid", (*tools)[0]}, {"text", "Later"}}));
    // The new label is looked for together with children-display, which proves that the submenu's
    // row changed and not some other one.
    EXPECT_NE(layout().find("'label': <'Later'>, 'children-display'"), std::string::npos)
        << layout();

    ASSERT_EQ(ask_tray("set_tooltip", {{"rid", rid}, {"tooltip", "Break"}}),
              CommandResult(ordered_json(nullptr)));
    EXPECT_EQ(item("ToolTip"), "('', @a(iiay) [], 'Break', '')");
    ASSERT_TRUE(ask_tray("set_visible", {{"rid", rid}, {"visible", false}}));
    EXPECT_EQ(item("Status"), "'Passive'");
    ASSERT_TRUE(ask_tray("set_icon", {{"rid", rid}, {"icon", red_pixel()}}));
    EXPECT_EQ(first_pixmap(), "(1, 1, [byte 0x80, 0xff, 0x00, 0x00])");

    ASSERT_TRUE(ask_tray("set_menu", {{"rid", rid}, {"menu", nullptr}}));
    // This text appears only when the root itself has no rows. A row without children prints the
    // same empty list, but its closing bracket is followed by > and not by a second bracket.
    EXPECT_NE(layout().find("@av []))"), std::string::npos) << layout();
    // The values above were read directly, which does not show that a host would be told of the
    // changes. Each kind of change must also have sent its signal, which may arrive some turns
    // later.
    for (const char* announced : {"LayoutUpdated", "NewToolTip", "NewStatus", "NewIcon"}) {
        ASSERT_TRUE(iterate_until([&] { return signals.has(announced); })) << announced;
    }
}

TEST_F(DesktopTrayChain, RemovingTheIconReleasesItsBusName) {
    const auto made = create({{"id", "lessons"}});
    ASSERT_TRUE(made) << made.error();
    // Kept now, because the check after the removal needs the name this item had.
    const std::string name = item_name();
    ASSERT_EQ(ask_tray("remove_by_id", {{"id", "lessons"}}), CommandResult(ordered_json(nullptr)));
    // The command has already answered by now; the name leaves the bus on a later turn.
    ASSERT_TRUE(iterate_until([&] { return gone_from_bus(name); }));
    EXPECT_EQ(ask_tray("get_by_id", {{"id", "lessons"}}), CommandResult(ordered_json(nullptr)));
    // The old number must be refused by name, not ignored or matched to another icon.
    EXPECT_EQ(
        ask_tray("set_tooltip", {{"rid", (*made)[0]}, {"tooltip", "x"}}),
        CommandResult(command_error("The resource id " + (*made)[0].dump() + " is invalid.")));
    // The id is free again.
    EXPECT_TRUE(create({{"id", "lessons"}}));
}

TEST_F(DesktopTrayChain, AnIconLetGoOnAnotherThreadLeavesTheBusFromTheMainLoop) {
    const auto made = create({{"id", "lessons"}});
    ASSERT_TRUE(made) << made.error();
    const std::string name = item_name();
    // take() removes the entry from the application's table, so closing and releasing it is left
    // to the thread below.
    auto entry = app.app_resources().take((*made)[0].get<bridge::ResourceId>());
    ASSERT_NE(entry, nullptr);
    // The entry is moved into the thread and reset there, so this test keeps no reference of its
    // own. The join makes sure both steps are over before the bus is asked.
    std::thread([held = std::move(entry)]() mutable {
        held->close();
        held.reset();
    }).join();
    // The bus objects belong to the main thread: they go when its loop turns, not before.
    EXPECT_TRUE(owned_on_bus(name));
    ASSERT_TRUE(iterate_until([&] { return gone_from_bus(name); }));
    // Asks the daemon itself, so the result does not rest on the watcher's record alone.
    EXPECT_FALSE(owned_on_bus(name));
}

TEST_F(DesktopTrayChain, WithoutAWatcherNewAnswersTheRefusalAndTheIdStaysFree) {
    watcher.reset();
    EXPECT_EQ(create({{"id", "lessons"}}), CommandResult(command_error(tray::no_tray_text)));
    // The line above compares the answer with the constant, so a change to the constant would go
    // unnoticed. This one pins the wording that pages receive.
    EXPECT_EQ(std::string(tray::no_tray_text),
              "This desktop shows no tray icons: no StatusNotifierWatcher is running on the "
              "session bus.");
    EXPECT_EQ(ask_tray("get_by_id", {{"id", "lessons"}}), CommandResult(ordered_json(nullptr)));

    // The same tray group is used again: the refusal must leave neither the id taken nor the tray
    // unable to find a watcher that starts later.
    watcher.emplace(bus);
    const auto made = create({{"id", "lessons"}});
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ((*made)[1], "lessons");
}

TEST_F(DesktopTrayChain, WithoutASessionBusNewAnswersTheRefusal) {
    // The tray was built with the private bus's address in place, so this passes only if the
    // address is read when `new` needs it and not at construction.
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zorvia-test-bus");
    EXPECT_EQ(create({}), CommandResult(command_error(tray::no_tray_text)));
}

TEST_F(DesktopTrayChain, ARestartedWatcherIsGivenTheItemAgain) {
    const auto made = create({{"id", "lessons"}, {"tooltip", "kept"}});
    ASSERT_TRUE(made) << made.error();
    const std::string name = item_name();
    watcher.reset();
    // The new watcher starts with no registrations, so the wait below can end only when the item
    // registers by itself a second time.
    watcher.emplace(bus);
    ASSERT_TRUE(iterate_until([&] { return !watcher->registrations().empty(); }));
    // The same name and tooltip show that the existing item was announced again, not replaced by a
    // fresh one.
    EXPECT_EQ(item_name(), name);
    EXPECT_EQ(item("ToolTip"), "('', @a(iiay) [], 'kept', '')");
}

} // namespace
} // namespace zorvia::tray_testing
