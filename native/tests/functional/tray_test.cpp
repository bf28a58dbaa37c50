// A school page in the real window shows a tray icon on a session bus the test runs, where a
// stand-in watcher takes it and the test plays the desktop's tray host.
#include <algorithm>
#include <optional>

#include "bus_fixture.hpp"

namespace zorvia::functional {
namespace {

using nlohmann::json;
using tray_testing::call;
using tray_testing::FakeWatcher;
using tray_testing::get_property;
using tray_testing::print;

const std::string school = "https://demo-school." + std::string(platform_domain) + "/index.html";

// A test reads the page's side from the program's reports and the desktop's side through `host_`,
// a second connection to the same bus. `SetUp` starts neither `watcher_` nor `host_`: a test that
// wants a desktop with a tray creates them itself, and one that leaves them out runs with no
// watcher.
class TrayIcon : public OnPrivateBus {
protected:
    void SetUp() override {
        OnPrivateBus::SetUp();
        // The launcher's page sends the window to the school, whose page does the tray work.
        serve_scenario(json({{"name", "to-school"}, {"next", school}}).dump(), "zorvia://");
        serve_scenario(R"({"name": "tray", "checks": ["tray"]})", school);
    }

    void TearDown() override {
        // Both were made from `bus_`, so they are released before the base fixture's teardown.
        host_.reset();
        watcher_.reset();
        OnPrivateBus::TearDown();
    }

    std::string item(const std::string& bus_name, const char* property) {
        // A failed read comes back as text starting with "error: ", so a plain comparison fails
        // and shows the message.
        auto value = get_property(host_.get(), bus_name, "/StatusNotifierItem",
                                  "org.kde.StatusNotifierItem", property);
        return value ? print(value->get()) : "error: " + value.error().message;
    }

    std::optional<FakeWatcher> watcher_;
    tray_testing::GObjectPtr<GDBusConnection> host_;
};

TEST_F(TrayIcon, APickInTheTrayMenuReachesThePage) {
    // The watcher has to be on the bus before the program starts, or creating the icon ends in the
    // refusal the other test expects.
    watcher_.emplace(*bus_);
    host_ = bus_->connect();
    auto zorvia = start(ZORVIA_TESTPAGES_EXE);

    const json shown = report_while_on_bus("tray-shown");
    ASSERT_FALSE(shown.is_null()) << zorvia->output();
    ASSERT_EQ(shown["created"]["ok"], true) << shown.dump();
    EXPECT_EQ(shown["created"]["value"][1], "lessons");
    EXPECT_EQ(shown["href"], school);
    ASSERT_EQ(watcher_->registrations().size(), 1U);
    // The registered service name is the address for each later call to the item and its menu.
    const std::string bus_name = watcher_->registrations()[0].service;

    EXPECT_EQ(item(bus_name, "Id"), "'lessons'");
    EXPECT_EQ(item(bus_name, "Title"), "'Lessons'");
    // The four fields are icon name, pixmaps, title and text. The page's tooltip fills the title,
    // and `@a(iiay) []` is how GVariant prints an empty typed array.
    EXPECT_EQ(item(bus_name, "ToolTip"), "('', @a(iiay) [], '2 lessons today', '')");
    const auto row = call(host_.get(), bus_name, "/MenuBar", "com.canonical.dbusmenu",
                          "GetProperty", g_variant_new("(is)", 1, "label"));
    ASSERT_TRUE(row) << row.error().message;
    EXPECT_EQ(print(row->get()), "(<'Mute'>,)");

    // The arguments are row id, event, data and timestamp. Row 1 is the one whose label was just
    // read as "Mute".
    const auto clicked = call(host_.get(), bus_name, "/MenuBar", "com.canonical.dbusmenu", "Event",
                              g_variant_new("(isvu)", 1, "clicked", g_variant_new_int32(0), 0U));
    ASSERT_TRUE(clicked) << clicked.error().message;

    const json seen = report_while_on_bus("tray");
    ASSERT_FALSE(seen.is_null()) << zorvia->output();
    const json& tray = seen["tray"];
    EXPECT_EQ(tray["heard"], json({"mute"}));
    EXPECT_EQ(tray["checked"], json({{"ok", true}, {"value", true}}));
    EXPECT_EQ(tray["removed"], json({{"ok", true}, {"value", nullptr}}));
    // Removing the icon took its name off the bus, so the desktop drops it.
    ASSERT_TRUE(tray_testing::iterate_until([&] {
        // The name's loss may be noticed after the page's report arrives, so the list is searched
        // again on each try.
        const auto& gone = watcher_->vanished_names();
        return std::find(gone.begin(), gone.end(), bus_name) != gone.end();
    }));

    EXPECT_EQ(close_window_and_wait(*zorvia), 0) << zorvia->output();
}

TEST_F(TrayIcon, WithoutAWatcherThePageGetsTheRefusal) {
    auto zorvia = start(ZORVIA_TESTPAGES_EXE);
    const json seen = report_while_on_bus("tray");
    ASSERT_FALSE(seen.is_null()) << zorvia->output();
    EXPECT_EQ(seen["tray"]["created"],
              json({{"ok", false},
                    {"error", "This desktop shows no tray icons: no StatusNotifierWatcher is "
                              "running on the session bus."}}));
    EXPECT_EQ(close_window_and_wait(*zorvia), 0) << zorvia->output();
}

} // namespace
} // namespace zorvia::functional
