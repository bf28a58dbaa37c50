/*
 * Drives StatusNotifierIcon over a real private bus, the way a desktop's tray host would. The
 * fixture gives the icon, the host and the fake watcher separate connections, yet they share one
 * process and one main context, so waits have to keep turning that context. Tests typically start
 * an icon, change it through its setters, then read properties or call methods from `host` and
 * compare the printed GVariant text. Clicks travel the other way, through the handlers into
 * `clicks` and `clicked`. The tests near the end take away the watcher, the connection, the bus or
 * the icon itself.
 */
#include <algorithm>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "private_bus.hpp"
#include "shell/gtk/tray/dbusmenu_layout.hpp"
#include "shell/gtk/tray/session_tray_backend.hpp"
#include "shell/gtk/tray/status_notifier_icon.hpp"
#include "support/test_support.hpp"

namespace zorvia::shell::gtk::tray {
namespace {

using tray_testing::call;
using tray_testing::CallError;
using tray_testing::FakeWatcher;
using tray_testing::get_property;
using tray_testing::iterate_until;
using tray_testing::print;
using tray_testing::PrivateBus;
using tray_testing::SignalRecorder;

using Outcome = std::optional<std::expected<void, std::string>>;

constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* menu_interface = "com.canonical.dbusmenu";

// One private bus with a watcher on it, a connection for the icon and one for the host reading it.
class TrayIconTest : public ::testing::Test {
protected:
    TrayIconTest() { watcher.emplace(bus); }

    // The handlers hold the fixture's `this`, so an icon must be gone before the fixture is; the
    // tests keep their icons in local variables.
    TrayHandlers handlers() {
        return {[this](const ItemClick& click) { clicks.push_back(click); },
                [this](const std::string& item_id) { clicked.push_back(item_id); }};
    }

    // Creates an icon and waits for the watcher's answer.
    std::unique_ptr<StatusNotifierIcon> start_icon(Outcome& outcome) {
        // The icon is returned separately from the watcher's answer: create hands it back, and the
        // callback fills `outcome` while the wait below turns the context. The callback holds a
        // reference, so `outcome` has to live through that wait.
        auto icon = StatusNotifierIcon::create(icon_connection.get(), "school-tray", handlers(),
                                               [&outcome](auto result) { outcome = result; });
        if (!icon) {
            ADD_FAILURE() << icon.error();
            return nullptr;
        }
        EXPECT_TRUE(iterate_until([&] { return outcome.has_value(); }));
        return std::move(*icon);
    }

    // ASSERT macros cannot be used in a function that returns a value, so failures are recorded
    // with EXPECT and the caller checks the pointer for null.
    std::unique_ptr<StatusNotifierIcon> start_registered_icon() {
        Outcome outcome;
        auto icon = start_icon(outcome);
        EXPECT_TRUE(outcome.has_value() && outcome->has_value())
            << (outcome.has_value() && !outcome->has_value() ? outcome->error() : "no answer");
        return icon;
    }

    // A failed read becomes text as well, so it shows up as a mismatch in the comparison instead
    // of stopping the helper.
    std::string item(const StatusNotifierIcon& icon, const char* property) {
        auto value = get_property(host.get(), icon.bus_name(), "/StatusNotifierItem",
                                  item_interface, property);
        return value ? print(value->get()) : "error: " + value.error().message;
    }

    std::expected<VariantPtr, CallError> menu_call(const StatusNotifierIcon& icon,
                                                   const char* method, GVariant* parameters) {
        return call(host.get(), icon.bus_name(), "/MenuBar", menu_interface, method, parameters);
    }

    // Declared first and so destroyed last: the daemon outlives the connections made from it.
    PrivateBus bus;
    GObjectPtr<GDBusConnection> icon_connection = bus.connect();
    GObjectPtr<GDBusConnection> host = bus.connect();
    // Optional, so that a test can take the watcher off the bus and bring it back.
    std::optional<FakeWatcher> watcher;
    std::vector<ItemClick> clicks;
    std::vector<std::string> clicked;
};

TEST_F(TrayIconTest, RegistersItsOwnBusNameWithTheWatcher) {
    const auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->bus_name().starts_with("org.kde.StatusNotifierItem-" +
                                             std::to_string(getpid()) + "-"))
        << icon->bus_name();
    ASSERT_EQ(watcher->registrations().size(), 1U);
    EXPECT_EQ(watcher->registrations()[0].service, icon->bus_name());
    // The sender is a unique name, which shows that the registration came over the connection
    // passed to create.
    EXPECT_EQ(watcher->registrations()[0].sender,
              g_dbus_connection_get_unique_name(icon_connection.get()));
}

TEST_F(TrayIconTest, HostsReadEveryItemProperty) {
    const auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    struct Case {
        const char* property;
        std::string fresh;
        std::string after_setters;
    };
    // Values are in g_variant_print form: strings are quoted, and `@a(iiay) []` is an empty array
    // with its type spelled out.
    const std::vector<Case> cases{
        {"Category", "'ApplicationStatus'", "'ApplicationStatus'"},
        {"Id", "'school-tray'", "'school-tray'"},
        {"Title", "''", "'Lessons'"},
        {"Status", "'Active'", "'Passive'"},
        {"WindowId", "0", "0"},
        {"IconName", "''", "''"},
        {"ToolTip", "('', @a(iiay) [], '', '')", "('', @a(iiay) [], '3 new messages', '')"},
        {"ItemIsMenu", "false", "true"},
        {"Menu", "objectpath '/MenuBar'", "objectpath '/MenuBar'"},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(item(*icon, each.property), each.fresh) << each.property;
    }
    icon->set_title("Lessons");
    icon->set_tooltip("3 new messages");
    icon->set_visible(false);
    icon->set_item_is_menu(true);
    // ItemIsMenu needs both the flag set above and a menu with a row, so without this call it
    // would still read false.
    icon->set_menu({TrayMenuEntry{.item_id = "a", .label = "A"}});
    for (const Case& each : cases) {
        EXPECT_EQ(item(*icon, each.property), each.after_setters) << each.property;
    }
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the text begins with the prefix.
    EXPECT_EQ(item(*icon, "NoSuchProperty").rfind("error: ", 0), 0U);
}

TEST_F(TrayIconTest, HostsReadTheIconInEverySizeAndNoneOnceItIsGone) {
    const auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(item(*icon, "IconPixmap"), "@a(iiay) []");
    TrayImage picture{64, 32, {}};
    // 64 * 32 * 4 = 8192 bytes. The shade does not matter, but the count does, because an image
    // whose bytes do not fill its size is offered as no icon.
    picture.rgba.resize(std::size_t{64} * 32 * 4, 0x7f);
    icon->set_icon(picture);
    auto pixmaps = get_property(host.get(), icon->bus_name(), "/StatusNotifierItem", item_interface,
                                "IconPixmap");
    ASSERT_TRUE(pixmaps) << pixmaps.error().message;
    std::vector<std::pair<std::int32_t, std::int32_t>> sizes;
    for (gsize index = 0; index < g_variant_n_children(pixmaps->get()); ++index) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        // A null target makes GLib skip the bytes, since this test compares sides only.
        g_variant_get_child(pixmaps->get(), index, "(ii@ay)", &width, &height, nullptr);
        sizes.emplace_back(width, height);
    }
    EXPECT_EQ(sizes, (std::vector<std::pair<std::int32_t, std::int32_t>>{
                         {16, 8}, {22, 11}, {24, 12}, {32, 16}, {48, 24}, {64, 32}}));

    // Removing the icon must bring back the empty array of a fresh item, not leave the old pixmaps
    // readable.
    icon->set_icon(std::nullopt);
    EXPECT_EQ(item(*icon, "IconPixmap"), "@a(iiay) []");
}

TEST_F(TrayIconTest, EveryChangeIsAnnouncedWithItsSignal) {
    const auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    struct Case {
        const char* what;
        std::function<void(StatusNotifierIcon&)> change;
        std::vector<std::string> signals; // member and parameters, in order
    };
    const std::string item_is_menu = "PropertiesChanged ('org.kde.StatusNotifierItem', "
                                     "{'ItemIsMenu': <";
    const TrayMenuEntry row{.item_id = "a", .label = "A"};
    const TrayMenuEntry line{.item_id = "l", .type = TrayMenuEntry::Type::Separator};
    // The cases run in order on one icon, and each starts from the state the previous one left.
    // ItemIsMenu is announced when its effective value changes: the flag alone, or with a
    // separator-only menu, sends nothing, while the first real row does. The layout revision rises
    // with each set_menu, giving 2, 3 and 4, so moving or adding a case changes the expected text.
    const std::vector<Case> cases{
        {"icon",
         [](StatusNotifierIcon& i) {
             i.set_icon(TrayImage{1, 1, {0, 0, 0, 255}});
         },
         {"NewIcon ()"}},
        {"title", [](StatusNotifierIcon& i) { i.set_title("Lessons"); }, {"NewTitle ()"}},
        {"tooltip", [](StatusNotifierIcon& i) { i.set_tooltip("Hello"); }, {"NewToolTip ()"}},
        {"hidden", [](StatusNotifierIcon& i) { i.set_visible(false); }, {"NewStatus ('Passive',)"}},
        {"shown", [](StatusNotifierIcon& i) { i.set_visible(true); }, {"NewStatus ('Active',)"}},
        // Without a menu the item stays no menu, so hosts keep calling Activate.
        {"menu on the primary click, none to show",
         [](StatusNotifierIcon& i) { i.set_item_is_menu(true); },
         {}},
        {"a menu of a separator only",
         [&](StatusNotifierIcon& i) { i.set_menu({line}); },
         {"LayoutUpdated (uint32 2, 0)"}},
        {"a menu with a row",
         [&](StatusNotifierIcon& i) { i.set_menu({row}); },
         {"LayoutUpdated (uint32 3, 0)", item_is_menu + "true>}, @as [])"}},
        {"menu not on the primary click",
         [](StatusNotifierIcon& i) { i.set_item_is_menu(false); },
         {item_is_menu + "false>}, @as [])"}},
        {"menu on the primary click again",
         [](StatusNotifierIcon& i) { i.set_item_is_menu(true); },
         {item_is_menu + "true>}, @as [])"}},
        {"no menu",
         [](StatusNotifierIcon& i) { i.set_menu({}); },
         {"LayoutUpdated (uint32 4, 0)", item_is_menu + "false>}, @as [])"}},
    };
    // Filtering on the icon's unique name keeps signals from the watcher and the bus itself out of
    // the record.
    SignalRecorder recorder(host.get(), g_dbus_connection_get_unique_name(icon_connection.get()));
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        recorder.clear();
        each.change(*icon);
        // A marker signal after the change bounds the wait, also when none is expected.
        icon->set_tooltip("marker");
        // The marker text is the same in each case, so the wait depends on set_tooltip announcing
        // even an unchanged text. The count tells the marker from a tooltip signal that belongs to
        // the case.
        const auto tooltips = [](const auto& signals) {
            return std::ranges::count_if(signals, [](const auto& signal) {
                return std::string_view(signal).starts_with("NewToolTip");
            });
        };
        std::vector<std::string> heard;
        ASSERT_TRUE(iterate_until([&] {
            // Signals can arrive between two polls, so the list is rebuilt from the start each
            // time.
            heard.clear();
            for (const auto& signal : recorder.signals()) {
                heard.push_back(signal.member + " " + signal.parameters);
            }
            // One more than the case expects: the tooltip case waits for two such signals, the
            // others for one.
            return tooltips(heard) == tooltips(each.signals) + 1;
        }));
        // Signals from one sender arrive in order, so the marker is last and what remains belongs
        // to the change.
        heard.pop_back();
        EXPECT_EQ(heard, each.signals);
    }
}

// A check item, a separator and a submenu whose row has an icon and a shortcut.
std::vector<TrayMenuEntry> school_menu() {
    TrayMenuEntry about{.item_id = "about", .label = "About", .enabled = false};
    // Two pixels, one half transparent and one fully transparent with a colour, so that an encoder
    // which drops or premultiplies hidden colours is noticed.
    about.icon = TrayImage{2, 1, {0x10, 0x20, 0x30, 0x80, 0xff, 0x00, 0x7f, 0x00}};
    about.shortcut_keys = {"Control", "Shift", "a"};
    TrayMenuEntry quit{.item_id = "quit", .label = "Quit"};
    TrayMenuEntry more{.item_id = "more", .label = "More"};
    more.children = {about, quit};
    // Ids are given depth first from 1, with 0 for the root: Mute 1, the separator 2, More 3,
    // About 4, Quit 5. The tests below address rows by these numbers, so a change of order here
    // changes them all.
    return {
        TrayMenuEntry{.item_id = "mute",
                      .label = "Mute",
                      .type = TrayMenuEntry::Type::Check,
                      .checked = true},
        TrayMenuEntry{.item_id = "line", .type = TrayMenuEntry::Type::Separator},
        more,
    };
}

std::string layout_text(const std::expected<VariantPtr, CallError>& reply) {
    return reply ? print(reply->get()) : "error: " + reply.error().message;
}

TEST_F(TrayIconTest, GetLayoutServesCheckItemsSeparatorsAndSubmenus) {
    const auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    icon->set_menu(school_menu());
    // The reply must hold the named properties only, so 'visible' and the icon bytes of About stay
    // out of the expected text.
    const char* const names[] = {
        "label",   "type",     "toggle-type", "toggle-state", "children-display",
        "enabled", "shortcut", nullptr};
    // Parent 0 is the root, and depth -1 asks for the whole tree.
    const auto whole = menu_call(*icon, "GetLayout", g_variant_new("(ii^as)", 0, -1, names));
    // Properties that do not apply are missing from a row: the separator has just its type, and
    // plain rows have no toggle. The nesting also shows the ids, with 4 and 5 inside 3.
    EXPECT_EQ(layout_text(whole),
              "(uint32 2, (0, {'children-display': <'submenu'>}, ["
              "<(1, {'label': <'Mute'>, 'enabled': <true>, 'toggle-type': <'checkmark'>, "
              "'toggle-state': <1>}, @av [])>, "
              "<(2, {'type': <'separator'>}, @av [])>, "
              "<(3, {'label': <'More'>, 'enabled': <true>, 'children-display': <'submenu'>}, ["
              "<(4, {'label': <'About'>, 'enabled': <false>, 'shortcut': <[['Control', 'Shift', "
              "'a']]>}, @av [])>, "
              "<(5, {'label': <'Quit'>, 'enabled': <true>}, @av [])>])>]))");

    // Depth 0 gives the row alone; no property names ask for all of them.
    const auto shallow = menu_call(*icon, "GetLayout", g_variant_new("(iias)", 3, 0, nullptr));
    // More has two children, yet the array is empty at depth 0; 'children-display' still tells the
    // host that there is a submenu to fetch. 'visible' appears because no names were given.
    EXPECT_EQ(layout_text(shallow),
              "(uint32 2, (3, {'visible': <true>, 'label': <'More'>, 'enabled': <true>, "
              "'children-display': <'submenu'>}, @av []))");
}

TEST_F(TrayIconTest, RowIconsTravelAsPngOfTheSamePixels) {
    const auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    icon->set_menu(school_menu());
    // Id 4 is the About row, the one with an icon.
    const auto reply = menu_call(*icon, "GetProperty", g_variant_new("(is)", 4, "icon-data"));
    ASSERT_TRUE(reply) << reply.error().message;
    GVariant* raw_value = nullptr;
    g_variant_get(reply->get(), "(v)", &raw_value);
    const VariantPtr value(raw_value);
    ASSERT_TRUE(g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BYTESTRING));
    gsize size = 0;
    const auto* png = static_cast<const guchar*>(g_variant_get_fixed_array(value.get(), &size, 1));
    ASSERT_GT(size, 8U);
    // The PNG signature starts with a byte that is not text, so the letters are compared from the
    // second byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(png) + 1, 3), "PNG");

    const auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader.get(), png, size, nullptr));
    // Closing marks the end of the data, and the loader reports an incomplete image at this point,
    // so it comes before the pixbuf is read.
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader.get(), nullptr));
    // The pixbuf belongs to the loader, so it is not released here.
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(gdk_pixbuf_get_width(decoded), 2);
    ASSERT_EQ(gdk_pixbuf_get_height(decoded), 1);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(decoded));
    const guchar* pixels = gdk_pixbuf_read_pixels(decoded);
    // Two pixels of four bytes make 8. With a single row, padding between rows cannot shift the
    // comparison.
    EXPECT_EQ(std::vector<std::uint8_t>(pixels, pixels + 8),
              (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0x80, 0xff, 0x00, 0x7f, 0x00}));
}

TEST_F(TrayIconTest, ClicksReachTheHandlerWithThePagesItemId) {
    const auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    icon->set_menu(school_menu());
    // The arguments are the row's id, the kind of event, its data and a timestamp; the handler's
    // result does not depend on the last two here.
    const auto event = [&](std::int32_t id, const char* what) {
        return menu_call(*icon, "Event",
                         g_variant_new("(isvu)", id, what, g_variant_new_int32(0), 0U));
    };
    EXPECT_TRUE(event(1, "clicked"));
    // The row can be clicked, but this kind of event is not a click: the call succeeds and the
    // page hears nothing.
    EXPECT_TRUE(event(5, "hovered"));
    // Rows that cannot be clicked: a separator, a submenu's row, a disabled row, the root.
    EXPECT_TRUE(event(2, "clicked"));
    EXPECT_TRUE(event(3, "clicked"));
    EXPECT_TRUE(event(4, "clicked"));
    EXPECT_TRUE(event(0, "clicked"));
    EXPECT_TRUE(event(5, "clicked"));
    // Seven events were answered without an error, and just the clicks on rows 1 and 5 were passed
    // on, in order.
    EXPECT_EQ(clicked, (std::vector<std::string>{"mute", "quit"}));

    clicked.clear();
    GVariantBuilder events;
    g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
    g_variant_builder_add(&events, "(isvu)", 5, "clicked", g_variant_new_int32(0), 0U);
    g_variant_builder_add(&events, "(isvu)", 77, "clicked", g_variant_new_int32(0), 0U);
    // g_variant_new ends the builder and takes over its contents, so `events` needs no clearing.
    const auto group = menu_call(*icon, "EventGroup", g_variant_new("(a(isvu))", &events));
    // A group is not refused as a whole: the unknown id 77 comes back in the list, while the click
    // on 5 is still delivered.
    EXPECT_EQ(layout_text(group), "([77],)");
    EXPECT_EQ(clicked, std::vector<std::string>{"quit"});
}

// Whichever way a host goes about a click, something happens: the host opens the menu itself
// (ItemIsMenu), or the page hears the click, and a host that asks the item for its menu is asked
// back to open the one it read.
TEST_F(TrayIconTest, EveryClickAHostPassesOnReachesThePageAndMenuRequestsOpenTheMenu) {
    using Button = ItemClick::Button;
    struct Case {
        const char* what;
        bool with_menu;
        bool menu_on_primary;
        const char* method;
        std::optional<Button> heard;
        bool menu_requested;
    };
    // A primary click reaches the page even when a menu is set for it, and in that case the host
    // is also asked to open the menu. A context click asks for the menu only when there is one.
    // Scrolling is accepted and leads to neither.
    const std::vector<Case> cases{
        {"primary, no menu to show", false, true, "Activate", Button::Primary, false},
        {"primary, menu on the other button", true, false, "Activate", Button::Primary, false},
        {"primary from a host that ignores ItemIsMenu", true, true, "Activate", Button::Primary,
         true},
        {"context menu", true, false, "ContextMenu", Button::Context, true},
        {"context menu without a menu", false, false, "ContextMenu", Button::Context, false},
        {"middle", true, true, "SecondaryActivate", Button::Middle, false},
        {"scroll", true, true, "Scroll", std::nullopt, false},
    };
    const auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    SignalRecorder recorder(host.get(), g_dbus_connection_get_unique_name(icon_connection.get()));
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        // Both settings are written for each case, so the cases do not depend on their order.
        icon->set_menu(each.with_menu ? school_menu() : std::vector<TrayMenuEntry>{});
        icon->set_item_is_menu(each.menu_on_primary);
        // This read is also a round trip to the icon: the signals of the two setters were sent
        // before the reply, so they are in the record when it is cleared below. Without it they
        // could arrive late and take the first place that the request is expected to have.
        EXPECT_EQ(item(*icon, "ItemIsMenu"),
                  each.with_menu && each.menu_on_primary ? "true" : "false");
        recorder.clear();
        clicks.clear();
        // Scroll takes a distance and a direction, while the other methods take a screen position.
        const bool scroll = std::string_view(each.method) == "Scroll";
        ASSERT_TRUE(
            call(host.get(), icon->bus_name(), "/StatusNotifierItem", item_interface, each.method,
                 scroll ? g_variant_new("(is)", 3, "vertical") : g_variant_new("(ii)", 120, -4)));
        // Signals keep their order: once the marker is here, a request would be too.
        icon->set_tooltip("marker");
        ASSERT_TRUE(iterate_until([&] { return recorder.has("NewToolTip"); }));
        EXPECT_EQ(recorder.has("ItemActivationRequested"), each.menu_requested);
        if (each.menu_requested) {
            // The record was cleared just before the call, so the request has to be the first
            // signal, ahead of the marker. Its id 0 stands for the root, that is, the whole menu.
            const auto& request = recorder.signals().front();
            EXPECT_EQ(request.path, "/MenuBar");
            EXPECT_EQ(request.interface, menu_interface);
            EXPECT_EQ(request.parameters, "(0, uint32 0)");
        }
        // No click is expected here, so the checks on `clicks[0]` must be skipped.
        if (!each.heard.has_value()) {
            EXPECT_TRUE(clicks.empty());
            continue;
        }
        ASSERT_EQ(clicks.size(), 1U);
        EXPECT_EQ(clicks[0].button, *each.heard);
        // The position is passed through unchanged, including a negative coordinate.
        EXPECT_EQ(std::pair(clicks[0].x, clicks[0].y), std::pair(120, -4));
    }
}

TEST_F(TrayIconTest, UnknownIdsGiveErrorsAndTheMenuKeepsAnswering) {
    const auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    icon->set_menu(school_menu());
    struct Case {
        const char* method;
        GVariant* parameters;
        const char* message;
    };
    // The menu has rows 1 to 5, so 6 is the first id past the end; -1, -5 and the largest 32-bit
    // value cover the far ends of the range. The parameters are floating GVariants that the call
    // consumes, so a case can be sent once only.
    const std::vector<Case> cases{
        {"Event", g_variant_new("(isvu)", 99, "clicked", g_variant_new_int32(0), 0U),
         "The menu has no item with id 99."},
        {"Event", g_variant_new("(isvu)", -1, "clicked", g_variant_new_int32(0), 0U),
         "The menu has no item with id -1."},
        {"GetProperty", g_variant_new("(is)", 2147483647, "label"),
         "The menu has no item with id 2147483647."},
        {"GetProperty", g_variant_new("(is)", 1, "no-such-property"),
         "The menu item 1 has no property no-such-property."},
        {"GetLayout", g_variant_new("(iias)", 6, -1, nullptr), "The menu has no item with id 6."},
        {"AboutToShow", g_variant_new("(i)", -5), "The menu has no item with id -5."},
    };
    for (const Case& each : cases) {
        const auto reply = menu_call(*icon, each.method, each.parameters);
        ASSERT_FALSE(reply) << each.method;
        EXPECT_EQ(reply.error().name, "org.freedesktop.DBus.Error.InvalidArgs") << each.method;
        EXPECT_EQ(reply.error().message, each.message);
    }
    // The refused events must not have reached the page.
    EXPECT_TRUE(clicked.empty());
    const auto still = menu_call(*icon, "GetProperty", g_variant_new("(is)", 1, "label"));
    EXPECT_EQ(layout_text(still), "(<'Mute'>,)");
    const auto groups = menu_call(
        *icon, "AboutToShowGroup",
        g_variant_new("(@ai)",
                      g_variant_new_fixed_array(G_VARIANT_TYPE_INT32,
                                                std::array<std::int32_t, 3>{0, 42, 5}.data(), 3,
                                                sizeof(std::int32_t))));
    // The first list, of rows that need updating, is empty. The second holds the ids that are not
    // in the menu: 0 and 5 exist, 42 does not.
    EXPECT_EQ(layout_text(groups), "(@ai [], [42])");
}

TEST_F(TrayIconTest, DeepSubmenusAreCutWhereDbusStillCarriesThem) {
    const auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    TrayMenuEntry deepest{.item_id = "leaf", .label = "Leaf"};
    // Built from the inside out: each pass wraps what exists so far in a new parent, which gives
    // 40 submenu rows around one leaf.
    for (int level = 0; level < 40; ++level) {
        TrayMenuEntry parent{.item_id = "level", .label = "Level"};
        parent.children.push_back(std::move(deepest));
        deepest = std::move(parent);
    }
    icon->set_menu({deepest});
    // D-Bus limits how deeply containers may nest, so a reply holding all 41 levels could not be
    // sent; the uncut menu would make this call fail.
    const auto layout = menu_call(*icon, "GetLayout", g_variant_new("(iias)", 0, -1, nullptr));
    ASSERT_TRUE(layout) << layout.error().message;
    // Counts the levels of rows the reply holds.
    GVariant* raw_node = nullptr;
    // Child 0 of the reply is the revision and child 1 the root node, made of id, properties and
    // children.
    g_variant_get_child(layout->get(), 1, "@(ia{sv}av)", &raw_node);
    VariantPtr node(raw_node);
    int levels = 0;
    while (true) {
        const VariantPtr children(g_variant_get_child_value(node.get(), 2));
        if (g_variant_n_children(children.get()) == 0) {
            break;
        }
        // Children are boxed in variants, so each step down unwraps one. The inner node has its
        // own reference and outlives the parent that reset lets go.
        const VariantPtr boxed(g_variant_get_child_value(children.get(), 0));
        node.reset(g_variant_get_variant(boxed.get()));
        // Counted on stepping down, so the root itself is not included.
        ++levels;
    }
    EXPECT_EQ(levels, DbusMenuLayout::deepest_submenu);
}

TEST_F(TrayIconTest, WithoutAWatcherCreationAnswersThatTheDesktopShowsNoTrayIcons) {
    // Destroying the watcher closes its connection, and that takes its name off the bus.
    watcher.reset();
    Outcome outcome;
    const auto icon = start_icon(outcome);
    ASSERT_TRUE(outcome.has_value());
    // The icon object is still created; the refusal comes through the callback.
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error(), no_tray_text);
}

TEST_F(TrayIconTest, AClosedConnectionIsRefusedWithTheSameText) {
    ASSERT_TRUE(g_dbus_connection_close_sync(icon_connection.get(), nullptr, nullptr));
    const auto icon =
        StatusNotifierIcon::create(icon_connection.get(), "t", handlers(), [](auto) {});
    // Here create itself fails, unlike the case without a watcher, so the callback given to it can
    // be empty.
    ASSERT_FALSE(icon);
    EXPECT_EQ(icon.error(), no_tray_text);
}

TEST_F(TrayIconTest, ARestartedWatcherGetsTheIconAgain) {
    const auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    watcher.reset();
    watcher.emplace(bus);
    // The new watcher starts with an empty list and the test does not touch the icon, so an entry
    // means that the icon noticed the new owner and registered by itself.
    ASSERT_TRUE(iterate_until([&] { return !watcher->registrations().empty(); }));
    EXPECT_EQ(watcher->registrations()[0].service, icon->bus_name());
}

TEST_F(TrayIconTest, DestroyingTheIconReleasesItsBusName) {
    auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    // Copied, because the icon that holds the name is destroyed on the next line.
    const std::string name = icon->bus_name();
    icon.reset();
    ASSERT_TRUE(iterate_until([&] {
        const auto& gone = watcher->vanished_names();
        return std::find(gone.begin(), gone.end(), name) != gone.end();
    }));
    // The shared connection stays open, but the objects are gone from it.
    const auto reply = call(host.get(), g_dbus_connection_get_unique_name(icon_connection.get()),
                            "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", item_interface, "Id"));
    ASSERT_FALSE(reply);
    // The call goes to the unique name, since the icon's own name is gone. This error is what
    // GDBus answers for a path with no object, so it also shows that the connection still replies.
    EXPECT_EQ(reply.error().name, "org.freedesktop.DBus.Error.UnknownMethod");
}

TEST_F(TrayIconTest, AnIconDestroyedBeforeTheWatcherAnswersHearsNothing) {
    bool heard = false;
    auto icon = StatusNotifierIcon::create(icon_connection.get(), "t", handlers(),
                                           [&heard](auto) { heard = true; });
    ASSERT_TRUE(icon);
    // The watcher has answered, and the answer is on its way when the icon goes.
    ASSERT_TRUE(iterate_until([&] { return !watcher->registrations().empty(); }));
    // Drops the icon while `create` has not reported back yet; its callback must not run after
    // this.
    icon->reset();
    // Pushes the watcher's reply out, so that silence means the icon ignored it and not that it
    // was still waiting to be sent.
    g_dbus_connection_flush_sync(watcher->connection(), nullptr, nullptr);
    // The condition is expected to stay false, so a passing run takes the full two seconds.
    EXPECT_FALSE(iterate_until([&] { return heard; }, std::chrono::seconds(2)));
}

TEST_F(TrayIconTest, TheSessionBackendGivesEachIconItsOwnConnection) {
    testing::ScopedEnvironment environment;
    // The backend finds the bus through this variable, so it has to be set before an icon is
    // created.
    environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    auto backend = make_session_tray_backend();
    ASSERT_TRUE(backend) << backend.error();
    // Sized up front, because the callbacks write by index in whatever order the answers come.
    std::vector<Outcome> outcomes(2);
    auto first = backend->create_icon("first", handlers(), [&](auto r) { outcomes[0] = r; });
    auto second = backend->create_icon("second", handlers(), [&](auto r) { outcomes[1] = r; });
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(iterate_until([&] { return outcomes[0].has_value() && outcomes[1].has_value(); }));
    // The wait has filled both optionals, so this tests the results inside them: true means that
    // the watcher accepted the icon.
    EXPECT_TRUE(*outcomes[0] && *outcomes[1]);
    EXPECT_NE((*first)->bus_name(), (*second)->bus_name());
    EXPECT_EQ(item(**first, "Id"), "'first'");
    EXPECT_EQ(item(**second, "Id"), "'second'");
    ASSERT_EQ(watcher->registrations().size(), 2U);
    // Different senders prove separate connections; different bus names alone would not, as one
    // connection can own several.
    EXPECT_NE(watcher->registrations()[0].sender, watcher->registrations()[1].sender);

    const std::string first_name = (*first)->bus_name();
    first->reset();
    ASSERT_TRUE(iterate_until([&] {
        const auto& gone = watcher->vanished_names();
        return std::find(gone.begin(), gone.end(), first_name) != gone.end();
    }));
    // Giving up the first icon and its connection must leave the second one answering.
    EXPECT_EQ(item(**second, "Id"), "'second'");
}

TEST_F(TrayIconTest, TheSessionBackendRefusesWhenTheBusCannotBeReached) {
    testing::ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zorvia-test-bus");
    auto backend = make_session_tray_backend();
    // Making the backend succeeds without a reachable bus; the failure appears when an icon is
    // asked for.
    ASSERT_TRUE(backend) << backend.error();
    const auto icon = backend->create_icon("t", handlers(), [](auto) {});
    ASSERT_FALSE(icon);
    // The caller gets the same text as for a desktop without a watcher, not the connection error.
    EXPECT_EQ(icon.error(), no_tray_text);
}

} // namespace
} // namespace zorvia::shell::gtk::tray
