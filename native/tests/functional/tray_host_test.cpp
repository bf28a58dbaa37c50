// A school page's tray icon in a real desktop panel: xfce4-panel with its notification area,
// on the program's session bus and display. The panel is the watcher and the host; the test
// finds the icon's pixels in it, clicks it and picks a row in the menu the panel shows.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "bus_fixture.hpp"

namespace zorvia::functional {
namespace {

using nlohmann::json;
using tray_testing::get_property;
using tray_testing::print;

const std::string school = "https://demo-school." + std::string(platform_domain) + "/index.html";

// One panel along the bottom of the screen holding only the notification area; the program's
// window opens at the top left and, with no window manager here, would cover a panel there.
constexpr const char* panel_channel = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
)xml";

// The colour of the page's icon, which the panel draws nowhere else.
constexpr VirtualDisplay::Color icon_color{230, 0, 200};
// The strip the panel takes on the 1600 x 1000 screen, with room to spare.
constexpr VirtualDisplay::Area panel_strip{0, 1000 - 64, 1600, 64};

// Where the bus starts xfconfd, read from its service file, so no library path is spelled here.
std::string xfconfd_path() {
    std::ifstream service("/usr/share/dbus-1/services/org.xfce.Xfconf.service");
    std::string line;
    while (std::getline(service, line)) {
        if (line.starts_with("Exec=")) {
            return line.substr(5);
        }
    }
    return "xfconfd";
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

class TrayInXfcePanel : public OnPrivateBus {
protected:
    void SetUp() override {
        OnPrivateBus::SetUp();
        serve_scenario(json({{"name", "to-school"}, {"next", school}}).dump(), "zorvia://");
        host_ = bus_->connect();

        const auto root = folder_ / "panel";
        const auto channels = root / "config/xfce4/xfconf/xfce-perchannel-xml";
        std::filesystem::create_directories(channels);
        std::filesystem::create_directories(root / "runtime");
        std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
        std::ofstream(channels / "xfce4-panel.xml") << panel_channel;
        const std::map<std::string, std::string> environment{
            {"DISPLAY", display_->name()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
            {"HOME", root.string()},
            {"XDG_CONFIG_HOME", (root / "config").string()},
            {"XDG_CACHE_HOME", (root / "cache").string()},
            {"XDG_DATA_HOME", (root / "data").string()},
            {"XDG_RUNTIME_DIR", (root / "runtime").string()},
            {"NO_AT_BRIDGE", "1"},
        };
        // Started by the test rather than by the bus, so that it reads this test's settings.
        settings_ = std::make_unique<ChildProcess>(std::vector<std::string>{xfconfd_path()},
                                                   environment, artifacts_ / "xfconfd.log");
        ASSERT_TRUE(wait_until([&] { return name_has_owner("org.xfce.Xfconf"); }, 20s))
            << settings_->output();
        // No window manager runs here, and the panel needs none to show its items.
        panel_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"xfce4-panel", "--disable-wm-check"}, environment,
            artifacts_ / "xfce4-panel.log");
        ASSERT_TRUE(
            wait_until([&] { return watcher("IsStatusNotifierHostRegistered") == "true"; }, 30s))
            << panel_->output();
    }

    void TearDown() override {
        panel_.reset();
        settings_.reset();
        host_.reset();
        OnPrivateBus::TearDown();
    }

    bool name_has_owner(const char* name) {
        const auto reply =
            tray_testing::call(host_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name));
        return reply && print(reply->get()) == "(true,)";
    }

    std::string watcher(const char* property) {
        auto value =
            get_property(host_.get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                         "org.kde.StatusNotifierWatcher", property);
        return value ? print(value->get()) : "error: " + value.error().message;
    }

    // Starts the program on the school page, which shows the icon; the icon's area in the panel.
    std::optional<VirtualDisplay::Area> start_icon(const std::string& scenario) {
        if (!start_tray_page(scenario, school)) {
            return std::nullopt;
        }
        EXPECT_NE(watcher("RegisteredStatusNotifierItems").find("org.kde.StatusNotifierItem-"),
                  std::string::npos)
            << watcher("RegisteredStatusNotifierItems");
        std::optional<VirtualDisplay::Area> icon;
        wait_until(
            [&] { return (icon = display_->find_color(panel_strip, icon_color)).has_value(); },
            20s);
        if (!icon) {
            ADD_FAILURE() << "the panel shows no pixel of the icon\n" << panel_->output();
        }
        return icon;
    }

    std::unique_ptr<ChildProcess> settings_;
    std::unique_ptr<ChildProcess> panel_;
    tray_testing::GObjectPtr<GDBusConnection> host_;
};

TEST_F(TrayInXfcePanel, ShowsTheIconAndAPickInThePanelsMenuReachesThePage) {
    const auto icon = start_icon("tray-host");
    ASSERT_TRUE(icon.has_value());
    screenshot("panel-with-icon");
    // Drawn whole at a panel's icon size, from the pixmap nearest to it.
    EXPECT_GE(icon->width, 16);
    EXPECT_LE(icon->width, 32);
    EXPECT_EQ(icon->width, icon->height);

    // The item is a menu, so the panel opens the menu it read from the item on a primary click.
    // It opens upwards from the panel, over the empty screen beside the program's window.
    const int x = icon->x + icon->width / 2;
    const VirtualDisplay::Point in_menu{x + 20, icon->y - 30};
    const auto before = display_->pixel(in_menu.x, in_menu.y);
    display_->click(x, icon->y + icon->height / 2);
    ASSERT_TRUE(
        wait_until([&] { return !display_->pixel(in_menu.x, in_menu.y).near(before, 8); }, 20s))
        << "no menu opened over the icon\n"
        << panel_->output();
    screenshot("panel-menu-open");
    // Its first row is the page's check item; the keyboard picks it as a user would.
    display_->xdotool({"key", "--delay", "100", "Down", "Return"});

    const json seen = report_while_on_bus("tray-host");
    ASSERT_FALSE(seen.is_null()) << zorvia_->output();
    const json& heard = seen["trayHost"]["heard"];
    // Only the pick: the panel honoured ItemIsMenu and did not also activate the item.
    EXPECT_EQ(heard, json::array({{{"menu", "mute"}}})) << heard.dump();
    EXPECT_EQ(close_window_and_wait(*zorvia_), 0) << zorvia_->output();
}

TEST_F(TrayInXfcePanel, WithTheMenuOffThePrimaryButtonAClickReachesThePage) {
    const auto icon = start_icon("tray-host-click");
    ASSERT_TRUE(icon.has_value());
    const int x = icon->x + icon->width / 2;
    const int y = icon->y + icon->height / 2;
    display_->click(x, y);

    const json seen = report_while_on_bus("tray-host-click");
    ASSERT_FALSE(seen.is_null()) << zorvia_->output();
    const json& heard = seen["trayHost"]["heard"];
    ASSERT_FALSE(heard.empty()) << seen.dump();
    const json& click = heard[0]["click"];
    EXPECT_EQ(click["type"], "Click") << heard.dump();
    EXPECT_EQ(click["id"], "lessons");
    EXPECT_EQ(click["button"], "Left");
    // The point the panel got the click at, on the screen.
    EXPECT_EQ(click["position"], json({{"x", x}, {"y", y}}));
    EXPECT_EQ(close_window_and_wait(*zorvia_), 0) << zorvia_->output();
}

} // namespace
} // namespace zorvia::functional
