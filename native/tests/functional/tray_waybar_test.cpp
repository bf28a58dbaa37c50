// A school page's tray icon in waybar, the bar people run with sway: waybar is the watcher and
// the host on the program's session bus, sway the desktop. The test finds the icon's pixels in
// the bar, opens waybar's own menu of the item's rows and picks one, and clicks the item.
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "bus_fixture.hpp"
#include "harness/sway_display.hpp"

namespace zorvia::functional {
namespace {

using nlohmann::json;

const std::string school = "https://demo-school." + std::string(platform_domain) + "/index.html";

// The colour of the page's icon, which the bar draws nowhere else.
constexpr VirtualDisplay::Color icon_color{230, 0, 200};
// The bar along the bottom of the 1280 x 800 output.
constexpr SwayDisplay::Rect bar{0, 800 - 40, 1280, 40};

class TrayInWaybar : public OnPrivateBus {
protected:
    void SetUp() override {
        OnPrivateBus::SetUp();
        sway_.emplace(folder_ / "sway", 1.0);
        use_display(sway_->client_environment());
        serve_scenario(json({{"name", "to-school"}, {"next", school}}).dump(), "zorvia://");
        const auto config = folder_ / "waybar.json";
        std::ofstream(config) << R"({"layer": "overlay", "position": "bottom", "height": 32,
            "modules-right": ["tray"], "tray": {"icon-size": 24, "spacing": 4}})";
        auto environment = sway_->session_environment();
        environment["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
        environment["HOME"] = (folder_ / "bar-home").string();
        environment["GDK_BACKEND"] = "wayland";
        bar_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"waybar", "--config", config.string()}, environment,
            artifacts_ / "waybar.log");
    }

    void TearDown() override {
        if (HasFailure() && sway_) {
            sway_->screenshot(artifacts_ / "sway-failure.png");
        }
        zorvia_.reset();
        bar_.reset();
        sway_.reset();
        OnPrivateBus::TearDown();
    }

    // Starts the program on the school page, which shows the icon; the icon's area in the bar.
    std::optional<SwayDisplay::Rect> start_icon(const std::string& scenario) {
        if (!start_tray_page(scenario, school)) {
            return std::nullopt;
        }
        std::optional<SwayDisplay::Rect> icon;
        poll_until([&] { return (icon = sway_->find_color(bar, icon_color)).has_value(); }, 20s);
        if (!icon) {
            ADD_FAILURE() << "the bar shows no pixel of the icon\n" << bar_->output();
        }
        return icon;
    }

    std::optional<SwayDisplay> sway_;
    std::unique_ptr<ChildProcess> bar_;
};

TEST_F(TrayInWaybar, ShowsTheIconAndAPickInTheBarsMenuReachesThePage) {
    const auto icon = start_icon("tray-host");
    ASSERT_TRUE(icon.has_value());
    sway_->screenshot(artifacts_ / "bar-with-icon.png");
    // Drawn whole at the bar's icon size, from the pixmap nearest to it.
    EXPECT_GE(icon->width, 16);
    EXPECT_LE(icon->width, 32);
    EXPECT_EQ(icon->width, icon->height);

    // The bar's menu button opens the menu it reads from the item, above the bar, over the white
    // page: the rows' dark text shows there.
    const int x = icon->x + icon->width / 2;
    const SwayDisplay::Rect above{x - 200, icon->y - 100, 200, 90};
    ASSERT_FALSE(sway_->find_color(above, {30, 30, 30}));
    sway_->click(x, icon->y + icon->height / 2, "button3");
    std::optional<SwayDisplay::Rect> rows;
    ASSERT_TRUE(poll_until(
        [&] {
            return (rows = sway_->find_color(above, {30, 30, 30})).has_value();
        },
        20s))
        << "no menu opened over the icon\n"
        << bar_->output();
    sway_->screenshot(artifacts_ / "bar-menu-open.png");
    // Its first row is the page's check item, at the top of the rows' text.
    std::this_thread::sleep_for(500ms);
    sway_->click(rows->x + rows->width / 2, rows->y + 4);

    const json seen = report_while_on_bus("tray-host");
    ASSERT_FALSE(seen.is_null()) << zorvia_->output();
    const json& heard = seen["trayHost"]["heard"];
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), json({{"menu", "mute"}})) << heard.dump();
}

TEST_F(TrayInWaybar, APrimaryClickOnTheItemReachesThePage) {
    const auto icon = start_icon("tray-host-click");
    ASSERT_TRUE(icon.has_value());
    sway_->click(icon->x + icon->width / 2, icon->y + icon->height / 2);
    const json seen = report_while_on_bus("tray-host-click");
    ASSERT_FALSE(seen.is_null()) << zorvia_->output();
    const json& heard = seen["trayHost"]["heard"];
    ASSERT_EQ(heard.size(), 1U) << heard.dump();
    EXPECT_EQ(heard[0]["click"]["button"], "Left") << heard.dump();
}

} // namespace
} // namespace zorvia::functional
