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

    TrayHandlers handlers() {
        return {[this](std::int32_t x, std::int32_t y) { activations.emplace_back(x, y); },
                [this](const std::string& item_id) { clicked.push_back(item_id); }};
    }

    // Creates an icon and waits for the watcher's answer.
    std::unique_ptr<StatusNotifierIcon> start_icon(Outcome& outcome) {
        auto icon = StatusNotifierIcon::create(icon_connection.get(), "school-tray", handlers(),
                                               [&outcome](auto result) { outcome = result; });
        if (!icon) {
            ADD_FAILURE() << icon.error();
            return nullptr;
        }
        EXPECT_TRUE(iterate_until([&] { return outcome.has_value(); }));
        return std::move(*icon);
    }

    std::unique_ptr<StatusNotifierIcon> start_registered_icon() {
        Outcome outcome;
        auto icon = start_icon(outcome);
        EXPECT_TRUE(outcome.has_value() && outcome->has_value())
            << (outcome.has_value() && !outcome->has_value() ? outcome->error() : "no answer");
        return icon;
    }

    std::string item(const StatusNotifierIcon& icon, const char* property) {
        auto value = get_property(host.get(), icon.bus_name(), "/StatusNotifierItem",
                                  item_interface, property);
        return value ? print(value->get()) : "error: " + value.error().message;
    }

    std::expected<VariantPtr, CallError> menu_call(const StatusNotifierIcon& icon,
                                                   const char* method, GVariant* parameters) {
        return call(host.get(), icon.bus_name(), "/MenuBar", menu_interface, method, parameters);
    }

    PrivateBus bus;
    GObjectPtr<GDBusConnection> icon_connection = bus.connect();
    GObjectPtr<GDBusConnection> host = bus.connect();
    std::optional<FakeWatcher> watcher;
    std::vector<std::pair<std::int32_t, std::int32_t>> activations;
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
    const std::vector<Case> cases{
        {"Category", "'ApplicationStatus'", "'ApplicationStatus'"},
        {"Id", "'school-tray'", "'school-tray'"},
        {"Title", "''", "'Lessons'"},
        {"Status", "'Active'", "'Passive'"},
        {"WindowId", "0", "0"},
        {"IconName", "''", "''"},
        {"IconPixmap", "@a(iiay) []", "[(1, 1, [byte 0xff, 0x01, 0x02, 0x03])]"},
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
    icon->set_icon(TrayImage{1, 1, {0x01, 0x02, 0x03, 0xff}});
    for (const Case& each : cases) {
        EXPECT_EQ(item(*icon, each.property), each.after_setters) << each.property;
    }
    EXPECT_EQ(item(*icon, "NoSuchProperty").rfind("error: ", 0), 0U);
}

TEST_F(TrayIconTest, IconPixmapIsStraightArgbInNetworkOrder) {
    const auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    // Two pixels, half-transparent and fully transparent: alpha must neither be lost nor
    // multiplied into the colours.
    icon->set_icon(TrayImage{2, 1, {0x10, 0x20, 0x30, 0x80, 0xff, 0x00, 0x7f, 0x00}});
    auto pixmaps = get_property(host.get(), icon->bus_name(), "/StatusNotifierItem", item_interface,
                                "IconPixmap");
    ASSERT_TRUE(pixmaps) << pixmaps.error().message;
    ASSERT_EQ(g_variant_n_children(pixmaps->get()), 1U);
    std::int32_t width = 0;
    std::int32_t height = 0;
    GVariant* raw_bytes = nullptr;
    g_variant_get_child(pixmaps->get(), 0, "(ii@ay)", &width, &height, &raw_bytes);
    const VariantPtr bytes(raw_bytes);
    gsize size = 0;
    const auto* data =
        static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes.get(), &size, 1));
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + size),
              (std::vector<std::uint8_t>{0x80, 0x10, 0x20, 0x30, 0x00, 0xff, 0x00, 0x7f}));

    icon->set_icon(std::nullopt);
    EXPECT_EQ(item(*icon, "IconPixmap"), "@a(iiay) []");
    // Pixels that do not fill the size are shown as no icon rather than read past.
    icon->set_icon(TrayImage{2, 2, {1, 2, 3, 4}});
    EXPECT_EQ(item(*icon, "IconPixmap"), "@a(iiay) []");
}

TEST_F(TrayIconTest, EveryChangeIsAnnouncedWithItsSignal) {
    const auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    struct Case {
        std::function<void(StatusNotifierIcon&)> change;
        const char* signal;
        const char* parameters;
    };
    const std::vector<Case> cases{
        {[](StatusNotifierIcon& i) {
             i.set_icon(TrayImage{1, 1, {0, 0, 0, 255}});
         },
         "NewIcon", "()"},
        {[](StatusNotifierIcon& i) { i.set_title("Lessons"); }, "NewTitle", "()"},
        {[](StatusNotifierIcon& i) { i.set_tooltip("Hello"); }, "NewToolTip", "()"},
        {[](StatusNotifierIcon& i) { i.set_visible(false); }, "NewStatus", "('Passive',)"},
        {[](StatusNotifierIcon& i) { i.set_visible(true); }, "NewStatus", "('Active',)"},
        {[](StatusNotifierIcon& i) { i.set_item_is_menu(true); }, "PropertiesChanged",
         "('org.kde.StatusNotifierItem', {'ItemIsMenu': <true>}, @as [])"},
        {[](StatusNotifierIcon& i) { i.set_menu({TrayMenuEntry{.item_id = "a", .label = "A"}}); },
         "LayoutUpdated", "(uint32 2, 0)"},
        {[](StatusNotifierIcon& i) { i.set_menu({}); }, "LayoutUpdated", "(uint32 3, 0)"},
    };
    SignalRecorder recorder(host.get(), g_dbus_connection_get_unique_name(icon_connection.get()));
    for (const Case& each : cases) {
        recorder.clear();
        each.change(*icon);
        ASSERT_TRUE(iterate_until([&] { return !recorder.signals().empty(); })) << each.signal;
        ASSERT_EQ(recorder.signals().size(), 1U) << each.signal;
        EXPECT_EQ(recorder.signals()[0].member, each.signal);
        EXPECT_EQ(recorder.signals()[0].parameters, each.parameters) << each.signal;
    }
}

// A check item, a separator and a submenu whose row has an icon and a shortcut.
std::vector<TrayMenuEntry> school_menu() {
    TrayMenuEntry about{.item_id = "about", .label = "About", .enabled = false};
    about.icon = TrayImage{2, 1, {0x10, 0x20, 0x30, 0x80, 0xff, 0x00, 0x7f, 0x00}};
    about.shortcut_keys = {"Control", "Shift", "a"};
    TrayMenuEntry quit{.item_id = "quit", .label = "Quit"};
    TrayMenuEntry more{.item_id = "more", .label = "More"};
    more.children = {about, quit};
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
    const char* const names[] = {
        "label",   "type",     "toggle-type", "toggle-state", "children-display",
        "enabled", "shortcut", nullptr};
    const auto whole = menu_call(*icon, "GetLayout", g_variant_new("(ii^as)", 0, -1, names));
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
    EXPECT_EQ(layout_text(shallow),
              "(uint32 2, (3, {'visible': <true>, 'label': <'More'>, 'enabled': <true>, "
              "'children-display': <'submenu'>}, @av []))");
}

TEST_F(TrayIconTest, RowIconsTravelAsPngOfTheSamePixels) {
    const auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    icon->set_menu(school_menu());
    const auto reply = menu_call(*icon, "GetProperty", g_variant_new("(is)", 4, "icon-data"));
    ASSERT_TRUE(reply) << reply.error().message;
    GVariant* raw_value = nullptr;
    g_variant_get(reply->get(), "(v)", &raw_value);
    const VariantPtr value(raw_value);
    ASSERT_TRUE(g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BYTESTRING));
    gsize size = 0;
    const auto* png = static_cast<const guchar*>(g_variant_get_fixed_array(value.get(), &size, 1));
    ASSERT_GT(size, 8U);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(png) + 1, 3), "PNG");

    const auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader.get(), png, size, nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader.get(), nullptr));
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(gdk_pixbuf_get_width(decoded), 2);
    ASSERT_EQ(gdk_pixbuf_get_height(decoded), 1);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(decoded));
    const guchar* pixels = gdk_pixbuf_read_pixels(decoded);
    EXPECT_EQ(std::vector<std::uint8_t>(pixels, pixels + 8),
              (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0x80, 0xff, 0x00, 0x7f, 0x00}));
}

TEST_F(TrayIconTest, ClicksReachTheHandlerWithThePagesItemId) {
    const auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    icon->set_menu(school_menu());
    const auto event = [&](std::int32_t id, const char* what) {
        return menu_call(*icon, "Event",
                         g_variant_new("(isvu)", id, what, g_variant_new_int32(0), 0U));
    };
    EXPECT_TRUE(event(1, "clicked"));
    EXPECT_TRUE(event(5, "hovered"));
    // Rows that cannot be clicked: a separator, a submenu's row, a disabled row, the root.
    EXPECT_TRUE(event(2, "clicked"));
    EXPECT_TRUE(event(3, "clicked"));
    EXPECT_TRUE(event(4, "clicked"));
    EXPECT_TRUE(event(0, "clicked"));
    EXPECT_TRUE(event(5, "clicked"));
    EXPECT_EQ(clicked, (std::vector<std::string>{"mute", "quit"}));

    clicked.clear();
    GVariantBuilder events;
    g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
    g_variant_builder_add(&events, "(isvu)", 5, "clicked", g_variant_new_int32(0), 0U);
    g_variant_builder_add(&events, "(isvu)", 77, "clicked", g_variant_new_int32(0), 0U);
    const auto group = menu_call(*icon, "EventGroup", g_variant_new("(a(isvu))", &events));
    EXPECT_EQ(layout_text(group), "([77],)");
    EXPECT_EQ(clicked, std::vector<std::string>{"quit"});
}

TEST_F(TrayIconTest, ActivateReachesTheHandlerWithItsPoint) {
    const auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(call(host.get(), icon->bus_name(), "/StatusNotifierItem", item_interface,
                     "Activate", g_variant_new("(ii)", 120, -4)));
    for (const char* acknowledged : {"SecondaryActivate", "ContextMenu"}) {
        EXPECT_TRUE(call(host.get(), icon->bus_name(), "/StatusNotifierItem", item_interface,
                         acknowledged, g_variant_new("(ii)", 1, 1)));
    }
    EXPECT_TRUE(call(host.get(), icon->bus_name(), "/StatusNotifierItem", item_interface, "Scroll",
                     g_variant_new("(is)", 3, "vertical")));
    EXPECT_EQ(activations, (std::vector<std::pair<std::int32_t, std::int32_t>>{{120, -4}}));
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
    EXPECT_TRUE(clicked.empty());
    const auto still = menu_call(*icon, "GetProperty", g_variant_new("(is)", 1, "label"));
    EXPECT_EQ(layout_text(still), "(<'Mute'>,)");
    const auto groups = menu_call(
        *icon, "AboutToShowGroup",
        g_variant_new("(@ai)",
                      g_variant_new_fixed_array(G_VARIANT_TYPE_INT32,
                                                std::array<std::int32_t, 3>{0, 42, 5}.data(), 3,
                                                sizeof(std::int32_t))));
    EXPECT_EQ(layout_text(groups), "(@ai [], [42])");
}

TEST_F(TrayIconTest, DeepSubmenusAreCutWhereDbusStillCarriesThem) {
    const auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    TrayMenuEntry deepest{.item_id = "leaf", .label = "Leaf"};
    for (int level = 0; level < 40; ++level) {
        TrayMenuEntry parent{.item_id = "level", .label = "Level"};
        parent.children.push_back(std::move(deepest));
        deepest = std::move(parent);
    }
    icon->set_menu({deepest});
    const auto layout = menu_call(*icon, "GetLayout", g_variant_new("(iias)", 0, -1, nullptr));
    ASSERT_TRUE(layout) << layout.error().message;
    // Counts the levels of rows the reply holds.
    GVariant* raw_node = nullptr;
    g_variant_get_child(layout->get(), 1, "@(ia{sv}av)", &raw_node);
    VariantPtr node(raw_node);
    int levels = 0;
    while (true) {
        const VariantPtr children(g_variant_get_child_value(node.get(), 2));
        if (g_variant_n_children(children.get()) == 0) {
            break;
        }
        const VariantPtr boxed(g_variant_get_child_value(children.get(), 0));
        node.reset(g_variant_get_variant(boxed.get()));
        ++levels;
    }
    EXPECT_EQ(levels, DbusMenuLayout::deepest_submenu);
}

TEST_F(TrayIconTest, WithoutAWatcherCreationAnswersThatTheDesktopShowsNoTrayIcons) {
    watcher.reset();
    Outcome outcome;
    const auto icon = start_icon(outcome);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error(), no_tray_text);
}

TEST_F(TrayIconTest, AClosedConnectionIsRefusedWithTheSameText) {
    ASSERT_TRUE(g_dbus_connection_close_sync(icon_connection.get(), nullptr, nullptr));
    const auto icon =
        StatusNotifierIcon::create(icon_connection.get(), "t", handlers(), [](auto) {});
    ASSERT_FALSE(icon);
    EXPECT_EQ(icon.error(), no_tray_text);
}

TEST_F(TrayIconTest, ARestartedWatcherGetsTheIconAgain) {
    const auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
    watcher.reset();
    watcher.emplace(bus);
    ASSERT_TRUE(iterate_until([&] { return !watcher->registrations().empty(); }));
    EXPECT_EQ(watcher->registrations()[0].service, icon->bus_name());
}

TEST_F(TrayIconTest, DestroyingTheIconReleasesItsBusName) {
    auto icon = start_registered_icon();
    ASSERT_NE(icon, nullptr);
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
    EXPECT_EQ(reply.error().name, "org.freedesktop.DBus.Error.UnknownMethod");
}

TEST_F(TrayIconTest, AnIconDestroyedBeforeTheWatcherAnswersHearsNothing) {
    bool heard = false;
    auto icon = StatusNotifierIcon::create(icon_connection.get(), "t", handlers(),
                                           [&heard](auto) { heard = true; });
    ASSERT_TRUE(icon);
    // The watcher has answered, and the answer is on its way when the icon goes.
    ASSERT_TRUE(iterate_until([&] { return !watcher->registrations().empty(); }));
    icon->reset();
    g_dbus_connection_flush_sync(watcher->connection(), nullptr, nullptr);
    EXPECT_FALSE(iterate_until([&] { return heard; }, std::chrono::seconds(2)));
}

TEST_F(TrayIconTest, TheSessionBackendGivesEachIconItsOwnConnection) {
    testing::ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    auto backend = make_session_tray_backend();
    ASSERT_TRUE(backend) << backend.error();
    std::vector<Outcome> outcomes(2);
    auto first = backend->create_icon("first", handlers(), [&](auto r) { outcomes[0] = r; });
    auto second = backend->create_icon("second", handlers(), [&](auto r) { outcomes[1] = r; });
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(iterate_until([&] { return outcomes[0].has_value() && outcomes[1].has_value(); }));
    EXPECT_TRUE(*outcomes[0] && *outcomes[1]);
    EXPECT_NE((*first)->bus_name(), (*second)->bus_name());
    EXPECT_EQ(item(**first, "Id"), "'first'");
    EXPECT_EQ(item(**second, "Id"), "'second'");
    ASSERT_EQ(watcher->registrations().size(), 2U);
    EXPECT_NE(watcher->registrations()[0].sender, watcher->registrations()[1].sender);

    const std::string first_name = (*first)->bus_name();
    first->reset();
    ASSERT_TRUE(iterate_until([&] {
        const auto& gone = watcher->vanished_names();
        return std::find(gone.begin(), gone.end(), first_name) != gone.end();
    }));
    EXPECT_EQ(item(**second, "Id"), "'second'");
}

TEST_F(TrayIconTest, TheSessionBackendRefusesWhenTheBusCannotBeReached) {
    testing::ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zorvia-test-bus");
    auto backend = make_session_tray_backend();
    ASSERT_TRUE(backend) << backend.error();
    const auto icon = backend->create_icon("t", handlers(), [](auto) {});
    ASSERT_FALSE(icon);
    EXPECT_EQ(icon.error(), no_tray_text);
}

} // namespace
} // namespace zorvia::shell::gtk::tray
