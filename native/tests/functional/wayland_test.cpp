// The real program on a Wayland desktop (headless sway), with the engine's own renderer settings
// as people run it: painting, the launcher by keyboard, window queries, one instance; at output
// scale 1 and 2.
#include <optional>
#include <string>

#include "harness/sway_display.hpp"
#include "launcher_fixture.hpp"
#include "private_bus.hpp"

namespace zorvia::functional {
namespace {

using nlohmann::json;

constexpr VirtualDisplay::Color school_colour{255, 0, 255};
constexpr VirtualDisplay::Color primary_colour{59, 130, 246};

class OnSway : public Launcher, public ::testing::WithParamInterface<double> {
protected:
    void SetUp() override {
        Launcher::SetUp();
        sway_.emplace(folder_ / "sway", GetParam());
        use_display(sway_->client_environment());
        // A page in one bright colour: a single pixel tells whether it is painted.
        school_page_ = "<!doctype html><title>School</title><style>html,body{margin:0;height:100%;"
                       "background:#ff00ff}</style><p>school site</p>";
    }

    void TearDown() override {
        if (HasFailure() && sway_) {
            sway_->screenshot(artifacts_ / "sway-failure.png");
        }
        sway_.reset();
        Launcher::TearDown();
    }

    // Closes the window as the compositor's close binding does.
    std::optional<int> close_on_sway(ZorviaProcess& zorvia) {
        sway_->swaymsg({"[title=\"Zorvia\"]", "kill"});
        return zorvia.wait_for_exit(20s);
    }

    std::optional<SwayDisplay> sway_;
};

TEST_P(OnSway, TheSchoolsPageIsPaintedAfterTheLauncher) {
    write_settings(R"({"school_key": "demo-school"})");
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(sway_->wait_for_window("Zorvia", 20s)) << zorvia->output();
    EXPECT_TRUE(server_->wait_for_request("demo-school." + platform, "/", 20s));
    EXPECT_TRUE(sway_->wait_for_pixel(640, 400, school_colour, 20s))
        << "the window shows " << sway_->pixel(640, 400).red << "," << sway_->pixel(640, 400).green
        << "," << sway_->pixel(640, 400).blue;
    sway_->screenshot(artifacts_ / "school.png");
    EXPECT_EQ(close_on_sway(*zorvia), 0);
}

TEST_P(OnSway, TheLauncherTakesTheSchoolKeyFromTheKeyboard) {
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    // The setup card slides in; its connect button shows in the primary colour.
    ASSERT_TRUE(sway_->wait_for_pixel(connect_x, connect_y, primary_colour, 30s))
        << zorvia->output();
    sway_->screenshot(artifacts_ / "setup.png");
    std::this_thread::sleep_for(700ms);
    // The input has the focus from the start: no click needed.
    sway_->type("demo-school");
    sway_->press({"Return"});
    EXPECT_TRUE(wait_for_settings({{"school_key", "demo-school"}})) << zorvia->output();
    EXPECT_TRUE(sway_->wait_for_pixel(640, 400, school_colour, 20s));
    EXPECT_EQ(close_on_sway(*zorvia), 0);
}

TEST_P(OnSway, WindowQueriesAnswerWhatWaylandTellsAndRefuseTheRest) {
    auto zorvia = start_at_school("queries", "windowQueries");
    const json answers = report("queries");
    ASSERT_FALSE(answers.is_null()) << zorvia->output();
    const json& q = answers["windowQueries"];
    const double scale = GetParam();
    // Wayland never tells a client where its window is, nor that it was minimized.
    for (const char* refused : {"outer_position", "inner_position"}) {
        EXPECT_EQ(q[refused],
                  json({{"ok", false},
                        {"error", "the window position is not available on this display"}}))
            << refused;
    }
    EXPECT_EQ(
        q["is_minimized"],
        json({{"ok", false}, {"error", "the minimized state is not available on this display"}}));
    EXPECT_EQ(q["cursor_position"]["ok"], false);
    EXPECT_EQ(q["scale_factor"], json({{"ok", true}, {"value", scale}}));
    EXPECT_EQ(q["devicePixelRatio"], scale);
    // Sizes in physical pixels: the page's CSS pixels times the scale.
    const json& viewport = q["viewport"];
    EXPECT_EQ(q["webview_size"]["value"],
              json({{"width", std::lround(viewport["width"].get<double>() * scale)},
                    {"height", std::lround(viewport["height"].get<double>() * scale)}}));
    EXPECT_EQ(q["inner_size"]["value"], q["webview_size"]["value"]);
    EXPECT_EQ(q["is_focused"], json({{"ok", true}, {"value", true}}));
    EXPECT_EQ(close_on_sway(*zorvia), 0);
}

TEST_P(OnSway, ASecondStartOpensNoSecondWindow) {
    // One session bus for both starts, as in a desktop session.
    tray_testing::PrivateBus bus;
    use_session_bus(bus.address());
    write_settings(R"({"school_key": "demo-school"})");
    auto first = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(sway_->wait_for_window("Zorvia", 20s)) << first->output();
    ASSERT_TRUE(sway_->wait_for_pixel(640, 400, school_colour, 20s));
    auto second = start(ZORVIA_DESKTOP_EXE);
    // The second start hands over to the running one and ends.
    EXPECT_EQ(second->wait_for_exit(20s), 0) << second->output();
    EXPECT_EQ(sway_->count_windows("Zorvia"), 1);
    EXPECT_TRUE(sway_->is_focused("Zorvia"));
    EXPECT_TRUE(first->process().running());
    EXPECT_EQ(close_on_sway(*first), 0);
}

TEST_P(OnSway, TheContextMenuOpensAtThePointerAndStaysOnTheOutput) {
    write_settings(R"({"school_key": "demo-school"})");
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(sway_->wait_for_pixel(640, 400, school_colour, 30s)) << zorvia->output();
    const auto menu_shows = [this](int x, int y) {
        return poll_until([&] { return !sway_->pixel(x, y).near(school_colour); }, 10s);
    };
    // Opens down and to the right of the pointer in the open; up and to the left at the corner.
    const struct {
        int x;
        int y;
        int inside_x;
        int inside_y;
    } places[] = {{400, 300, 440, 315}, {1250, 770, 1210, 755}};
    for (const auto& place : places) {
        SCOPED_TRACE(std::to_string(place.x) + "," + std::to_string(place.y));
        sway_->click(place.x, place.y, "button3");
        EXPECT_TRUE(menu_shows(place.inside_x, place.inside_y));
        sway_->screenshot(artifacts_ / ("menu-" + std::to_string(place.x) + ".png"));
        // Far from the pointer the page still shows.
        EXPECT_TRUE(sway_->pixel(place.x > 640 ? 200 : 1100, place.y > 400 ? 150 : 650)
                        .near(school_colour));
        sway_->press({"Escape"});
        EXPECT_TRUE(sway_->wait_for_pixel(place.inside_x, place.inside_y, school_colour, 10s));
    }
    EXPECT_EQ(close_on_sway(*zorvia), 0);
}

TEST_P(OnSway, APressOnThePagesDragRegionMovesTheWindow) {
    sway_->swaymsg(
        {"output", "HEADLESS-1", "mode",
         std::to_string(int(1600 * GetParam())) + "x" + std::to_string(int(1000 * GetParam()))});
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
    EXPECT_EQ(close_on_sway(*zorvia), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, OnSway, ::testing::Values(1.0, 2.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "Scale" + std::to_string(static_cast<int>(info.param));
                         });

} // namespace
} // namespace zorvia::functional
