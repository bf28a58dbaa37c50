// The real program on the Wayland desktops people use, each headless, with the engine's own
// renderer settings as people run it: the same checks under every compositor and output scale
// (painting, the launcher by keyboard, window queries, the context menu, one instance), and
// what only one compositor lets a test drive (moving the window by the page's drag region).
#include <memory>
#include <optional>
#include <string>

#include "harness/kwin_display.hpp"
#include "harness/sway_display.hpp"
#include "launcher_fixture.hpp"
#include "private_bus.hpp"
#include "wayland_window_queries.hpp"

namespace zorvia::functional {
namespace {

using nlohmann::json;

constexpr VirtualDisplay::Color school_colour{255, 0, 255};
constexpr VirtualDisplay::Color primary_colour{59, 130, 246};

enum class Compositor { sway, kwin };

struct Desktop {
    Compositor compositor;
    double scale;
};

std::string name_of(const Desktop& desktop) {
    const char* compositor = desktop.compositor == Compositor::sway ? "Sway" : "KWin";
    return std::string(compositor) + "Scale" + std::to_string(std::lround(desktop.scale * 100));
}

std::unique_ptr<WaylandDesktop> start_desktop(const Desktop& desktop,
                                              const std::filesystem::path& folder) {
    switch (desktop.compositor) {
    case Compositor::sway:
        return std::make_unique<SwayDisplay>(folder / "sway", desktop.scale);
    case Compositor::kwin:
        return std::make_unique<KWinDisplay>(folder / "kwin");
    }
    return nullptr;
}

// Each test on a fresh desktop, the program's window filling its 1280 x 800 output.
class OnWayland : public Launcher, public ::testing::WithParamInterface<Desktop> {
protected:
    void SetUp() override {
        Launcher::SetUp();
        desktop_ = start_desktop(GetParam(), folder_);
        use_display(desktop_->client_environment());
        if (const auto bus = desktop_->session_bus()) {
            use_session_bus(*bus);
        }
        // A page in one bright colour: a single pixel tells whether it is painted.
        school_page_ = "<!doctype html><title>School</title><style>html,body{margin:0;height:100%;"
                       "background:#ff00ff}</style><p>school site</p>";
    }

    void TearDown() override {
        if (HasFailure() && desktop_) {
            desktop_->screenshot(artifacts_ / "desktop-failure.png");
        }
        desktop_.reset();
        Launcher::TearDown();
    }

    std::optional<int> close_on_desktop(ZorviaProcess& zorvia) {
        desktop_->close_window("Zorvia");
        return zorvia.wait_for_exit(20s);
    }

    std::string seen_at(int x, int y) {
        const auto colour = desktop_->pixel(x, y);
        return std::to_string(colour.red) + "," + std::to_string(colour.green) + "," +
               std::to_string(colour.blue);
    }

    std::unique_ptr<WaylandDesktop> desktop_;
};

TEST_P(OnWayland, TheSchoolsPageIsPaintedAfterTheLauncher) {
    write_settings(R"({"school_key": "demo-school"})");
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(desktop_->wait_for_window("Zorvia", 20s)) << zorvia->output();
    EXPECT_TRUE(server_->wait_for_request("demo-school." + platform, "/", 20s));
    EXPECT_TRUE(desktop_->wait_for_pixel(640, 400, school_colour, 20s))
        << "the window shows " << seen_at(640, 400);
    desktop_->screenshot(artifacts_ / "school.png");
    EXPECT_TRUE(desktop_->is_focused("Zorvia"));
    EXPECT_EQ(close_on_desktop(*zorvia), 0);
}

TEST_P(OnWayland, TheLauncherTakesTheSchoolKeyFromTheKeyboard) {
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    // The setup card slides in; its connect button shows in the primary colour.
    ASSERT_TRUE(desktop_->wait_for_pixel(connect_x, connect_y, primary_colour, 30s))
        << zorvia->output();
    desktop_->screenshot(artifacts_ / "setup.png");
    std::this_thread::sleep_for(700ms);
    // The input has the focus from the start: no click needed.
    desktop_->type("demo-school");
    desktop_->press({"Return"});
    EXPECT_TRUE(wait_for_settings({{"school_key", "demo-school"}})) << zorvia->output();
    EXPECT_TRUE(desktop_->wait_for_pixel(640, 400, school_colour, 20s));
    EXPECT_EQ(close_on_desktop(*zorvia), 0);
}

TEST_P(OnWayland, WindowQueriesAnswerWhatWaylandTellsAndRefuseTheRest) {
    auto zorvia = start_at_school("queries", "windowQueries");
    const json answers = report("queries");
    ASSERT_FALSE(answers.is_null()) << zorvia->output();
    const json& q = answers["windowQueries"];
    expect_wayland_window_queries(q, GetParam().scale);
    EXPECT_EQ(q["is_focused"], json({{"ok", true}, {"value", true}}));
    EXPECT_EQ(close_on_desktop(*zorvia), 0);
}

TEST_P(OnWayland, ASecondStartOpensNoSecondWindow) {
    // One session bus for both starts, as in a desktop session.
    std::optional<tray_testing::PrivateBus> bus;
    if (!desktop_->session_bus()) {
        bus.emplace();
        use_session_bus(bus->address());
    }
    write_settings(R"({"school_key": "demo-school"})");
    auto first = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(desktop_->wait_for_window("Zorvia", 20s)) << first->output();
    ASSERT_TRUE(desktop_->wait_for_pixel(640, 400, school_colour, 20s));
    auto second = start(ZORVIA_DESKTOP_EXE);
    // The second start hands over to the running one and ends.
    EXPECT_EQ(second->wait_for_exit(20s), 0) << second->output();
    EXPECT_EQ(desktop_->count_windows("Zorvia"), 1);
    EXPECT_TRUE(desktop_->is_focused("Zorvia"));
    EXPECT_TRUE(first->process().running());
    EXPECT_EQ(close_on_desktop(*first), 0);
}

TEST_P(OnWayland, TheContextMenuOpensAtThePointerAndStaysOnTheOutput) {
    write_settings(R"({"school_key": "demo-school"})");
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(desktop_->wait_for_pixel(640, 400, school_colour, 30s)) << zorvia->output();
    const auto menu_shows = [this](int x, int y) {
        return poll_until([&] { return !desktop_->pixel(x, y).near(school_colour); }, 10s);
    };
    // The menu's light background, over the page's magenta, within `around` the pointer. Some
    // compositors draw the pointer into screenshots, white edge and all: it goes aside first.
    const auto menu_in = [this](WaylandDesktop::Rect around) {
        desktop_->move_pointer(20, 780);
        std::this_thread::sleep_for(300ms);
        return desktop_->find_color(around, {255, 255, 255});
    };
    // Opens down and to the right of the pointer in the open.
    desktop_->click(400, 300, "button3");
    EXPECT_TRUE(menu_shows(440, 315)) << seen_at(440, 315);
    desktop_->screenshot(artifacts_ / "menu-open.png");
    const auto open = menu_in({200, 100, 400, 400});
    ASSERT_TRUE(open.has_value());
    EXPECT_NEAR(open->x, 400, 4);
    EXPECT_NEAR(open->y, 300, 4);
    // Far from the pointer the page still shows.
    EXPECT_TRUE(desktop_->pixel(1100, 650).near(school_colour)) << seen_at(1100, 650);
    desktop_->press({"Escape"});
    EXPECT_TRUE(desktop_->wait_for_pixel(440, 315, school_colour, 10s));

    // At the output's bottom-right corner it stays on the output, whole: above the pointer and
    // to its left.
    desktop_->click(1250, 770, "button3");
    EXPECT_TRUE(menu_shows(1210, 755)) << seen_at(1210, 755);
    desktop_->screenshot(artifacts_ / "menu-corner.png");
    const auto corner = menu_in({1050, 570, 230, 230});
    ASSERT_TRUE(corner.has_value());
    EXPECT_EQ(corner->width, open->width);
    EXPECT_EQ(corner->height, open->height);
    EXPECT_LE(corner->x + corner->width, 1280);
    EXPECT_LE(corner->y + corner->height, 770 + 4) << "the menu is not above the pointer";
    EXPECT_LT(corner->x, 1250) << "the menu is not left of the pointer";
    EXPECT_TRUE(desktop_->pixel(200, 150).near(school_colour)) << seen_at(200, 150);
    desktop_->press({"Escape"});
    EXPECT_TRUE(desktop_->wait_for_pixel(1210, 755, school_colour, 10s));
    EXPECT_EQ(close_on_desktop(*zorvia), 0);
}

TEST_P(OnWayland, AWindowMenuBarAnswersClicksAndItsShortcut) {
    serve_scenario(R"({"name": "menubar", "checks": ["menubar"]})");
    auto zorvia = start(ZORVIA_TESTPAGES_EXE);
    ASSERT_FALSE(report("menubar-ready").is_null()) << zorvia->output();
    ASSERT_TRUE(desktop_->wait_for_window("Zorvia", 20s));
    std::this_thread::sleep_for(1000ms);
    // "File" at the bar's left opens its menu below; "New" is its only row.
    desktop_->click(20, 12);
    std::this_thread::sleep_for(1000ms);
    desktop_->screenshot(artifacts_ / "menubar-open.png");
    desktop_->click(40, 12 + 36);
    std::this_thread::sleep_for(500ms);
    // The same row by its shortcut, typed into the web view.
    desktop_->click(600, 400);
    desktop_->press({"ctrl+shift+n"});

    const auto seen = report("menubar");
    ASSERT_FALSE(seen.is_null()) << zorvia->output();
    EXPECT_EQ(seen["menubar"]["heard"], json({"new-doc", "new-doc"})) << seen.dump();
    EXPECT_EQ(close_on_desktop(*zorvia), 0);
}

// The page's own menu through the menu group: opened from its contextmenu handler where the
// pointer is, again where the page asks, and with a submenu beside its row.
TEST_P(OnWayland, PicksFromThePagesOwnMenuReachThePage) {
    serve_scenario(R"({"name": "menu", "checks": ["menu"]})");
    auto zorvia = start(ZORVIA_TESTPAGES_EXE);
    ASSERT_FALSE(report("menu-ready").is_null()) << zorvia->output();
    ASSERT_TRUE(desktop_->wait_for_window("Zorvia", 20s));
    // Some compositors draw the pointer into screenshots: it waits out of the menus' way.
    const auto park = [this] {
        desktop_->move_pointer(1200, 760);
        std::this_thread::sleep_for(300ms);
    };
    park();
    const WaylandDesktop::Rect reopened{90, 110, 420, 260};
    const auto no_menu = desktop_->snapshot(reopened);
    const WaylandDesktop::Rect below_pointer{325, 225, 100, 100};
    const auto page_there = desktop_->snapshot(below_pointer);

    desktop_->click(300, 200, "button3");
    ASSERT_TRUE(desktop_->wait_for_change(below_pointer, page_there, 10s));
    desktop_->screenshot(artifacts_ / "menu-popup.png");
    desktop_->click(300 + 40, 200 + 51); // "Wrap lines"
    park();
    ASSERT_FALSE(report("menu-again").is_null()) << zorvia->output();

    // At (100, 120) now; "More" opens "Deep item" to its right.
    ASSERT_TRUE(desktop_->wait_for_change(reopened, no_menu, 10s));
    const WaylandDesktop::Rect beside{240, 205, 90, 45};
    const auto no_submenu = desktop_->snapshot(beside);
    desktop_->click(100 + 40, 120 + 94);
    ASSERT_TRUE(desktop_->wait_for_change(beside, no_submenu, 10s));
    desktop_->screenshot(artifacts_ / "menu-submenu.png");
    desktop_->click(100 + 180, 120 + 108);
    park();
    ASSERT_FALSE(report("menu-icon").is_null()) << zorvia->output();

    // A third time: the row with the page's own icon.
    ASSERT_TRUE(desktop_->wait_for_change(reopened, no_menu, 10s));
    desktop_->click(100 + 40, 120 + 130);
    const auto seen = report("menu");
    ASSERT_FALSE(seen.is_null()) << zorvia->output();
    EXPECT_EQ(seen["menu"]["heard"], json({"wrap", "deep", "starred"})) << seen.dump();
    EXPECT_EQ(seen["menu"]["cancelled"], json({true}));
    EXPECT_EQ(close_on_desktop(*zorvia), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktops, OnWayland,
                         ::testing::Values(Desktop{Compositor::sway, 1.0},
                                           Desktop{Compositor::sway, 2.0},
                                           Desktop{Compositor::kwin, 1.0}),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             return name_of(info.param);
                         });

// sway reports where it placed the window and takes output modes from a test, so the window's
// move by the page's drag region shows there.
class OnSway : public Launcher, public ::testing::WithParamInterface<double> {
protected:
    void SetUp() override {
        Launcher::SetUp();
        sway_.emplace(folder_ / "sway", GetParam());
        use_display(sway_->client_environment());
    }

    void TearDown() override {
        if (HasFailure() && sway_) {
            sway_->screenshot(artifacts_ / "sway-failure.png");
        }
        sway_.reset();
        Launcher::TearDown();
    }

    std::optional<SwayDisplay> sway_;
};

TEST_P(OnSway, APressOnThePagesDragRegionMovesTheWindow) {
    sway_->resize_output(static_cast<int>(1600 * GetParam()), static_cast<int>(1000 * GetParam()));
    auto zorvia = start_at_school("drag", "dragRegion");
    ASSERT_FALSE(report("drag").is_null()) << zorvia->output();
    const auto before = sway_->wait_for_window("Zorvia", 20s);
    ASSERT_TRUE(before);
    const int bar_x = before->x + 400;
    const int bar_y = before->y + 60;
    ASSERT_TRUE(sway_->wait_for_pixel(bar_x, bar_y, {255, 0, 128}, 20s));

    sway_->move_pointer(bar_x, bar_y);
    sway_->press_button("button1");
    std::this_thread::sleep_for(600ms); // the press travels through the page and back
    for (int step = 0; step < 4; ++step) {
        sway_->move_pointer_by(25, 20);
        std::this_thread::sleep_for(100ms);
    }
    sway_->release_button("button1");
    const bool moved = poll_until(
        [&] {
            const auto now = sway_->wait_for_window("Zorvia", 1s);
            return now && now->x == before->x + 100 && now->y == before->y + 80;
        },
        5s);
    sway_->screenshot(artifacts_ / "moved.png");
    const auto after = sway_->wait_for_window("Zorvia", 1s);
    EXPECT_TRUE(moved) << "from " << before->x << "," << before->y << " to " << after->x << ","
                       << after->y;
    sway_->close_window("Zorvia");
    EXPECT_EQ(zorvia->wait_for_exit(20s), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, OnSway, ::testing::Values(1.0, 2.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "Scale" + std::to_string(static_cast<int>(info.param));
                         });

} // namespace
} // namespace zorvia::functional
