// The window on the desktop it runs on: the desktop's light or dark preference reaching school
// pages while the launcher keeps its look, and window queries answered truthfully.
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "bus_fixture.hpp"
#include "fake_settings_portal.hpp"
#include "harness/sway_display.hpp"

namespace zorvia::functional {
namespace {

using appearance_testing::FakeSettingsPortal;
using nlohmann::json;

class DesktopTheme : public OnPrivateBus {
protected:
    // The portal was built on `*bus_`, which the base class destroys in its own TearDown, so it
    // has to go first.
    void TearDown() override {
        portal_.reset();
        OnPrivateBus::TearDown();
    }

    // A school page on a dark desktop, then the desktop turning light.
    void check_school_follows_the_desktop();

    std::optional<FakeSettingsPortal> portal_;
};

// Runs the same check with the program on a sway output, a Wayland compositor, in place of the
// display the base fixture gives.
class DesktopThemeOnSway : public DesktopTheme {
protected:
    // The base goes first because sway keeps its files under the fixture's `folder_`; use_display
    // then has to run before the test starts the program, which takes its environment from there.
    void SetUp() override {
        DesktopTheme::SetUp();
        sway_.emplace(folder_ / "sway", 1.0);
        use_display(sway_->client_environment());
    }
    // Reverse of SetUp: the compositor, then the portal, then the bus underneath it.
    void TearDown() override {
        sway_.reset();
        DesktopTheme::TearDown();
    }
    std::optional<SwayDisplay> sway_;
};

TEST_F(DesktopTheme, SchoolPagesFollowTheDesktopsDarkPreferenceAndItsChange) {
    check_school_follows_the_desktop();
}

TEST_F(DesktopThemeOnSway, SchoolPagesFollowTheDesktopsDarkPreferenceAndItsChange) {
    check_school_follows_the_desktop();
}

// Two reports in a fixed order: the theme found at start, then the one after the change. An ASSERT
// here leaves just this helper, so the tests call it as their last statement.
void DesktopTheme::check_school_follows_the_desktop() {
    // In place before the program starts, so that the first preference the page can read is
    // already dark.
    portal_.emplace(*bus_, 2, 1U); // dark
    auto zorvia = start_at_school("theme", "theme");

    // A plain report() would block this thread, and the portal, which answers from this process's
    // main context, would leave the program's questions waiting.
    const json first = report_while_on_bus("theme-first");
    ASSERT_FALSE(first.is_null()) << zorvia->output();
    EXPECT_EQ(first["first"], json({{"prefersDark", true}, {"theme", "dark"}}));

    // Changed after the first report has arrived; sooner, the page could start out light and hear
    // no change at all. `heard` must then hold that one change.
    portal_->set_color_scheme(2); // light
    const json theme = report_while_on_bus("theme");
    ASSERT_FALSE(theme.is_null()) << zorvia->output();
    EXPECT_EQ(theme["theme"]["heard"], json({"light"}));
    EXPECT_EQ(theme["theme"]["after"], json({{"prefersDark", false}, {"theme", "light"}}));
    zorvia->process().kill_group();
}

// Starts the launcher twice, first on a light desktop and then on a dark one, and compares the
// same six screen points between the two runs.
TEST_F(DesktopTheme, TheLauncherLooksTheSameOnALightAndADarkDesktop) {
    // Points on the setup card and around it: background, card, input, buttons.
    const std::vector<std::pair<int, int>> points{{100, 100}, {640, 250}, {564, 360},
                                                  {470, 439}, {639, 576}, {1200, 760}};
    std::vector<VirtualDisplay::Color> light;
    // Light (2) has to come first: its round fills `light`, which the dark round (1) reads by the
    // same index.
    for (const std::uint32_t scheme : {2U, 1U}) {
        SCOPED_TRACE(scheme == 1U ? "dark" : "light");
        portal_.emplace(*bus_, 2, scheme);
        auto zorvia = start(ZORVIA_DESKTOP_EXE);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // The setup screen is up once its connect button shows in the primary colour.
        while (std::chrono::steady_clock::now() < deadline &&
               !display_->pixel(470, 439).near({59, 130, 246}, 10)) {
            // Handles whatever is pending without blocking, so that the portal answers while the
            // launcher starts; the sleep below keeps the loop from spinning.
            while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
            }
            std::this_thread::sleep_for(50ms);
        }
        // The button's colour can show before the card has come to rest, and points read in
        // mid-animation would differ between the runs. The bus is still served meanwhile.
        const auto settled = std::chrono::steady_clock::now() + 1500ms; // the card's animation
        while (std::chrono::steady_clock::now() < settled) {
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(20ms);
        }
        screenshot(scheme == 1U ? "launcher-dark" : "launcher-light");
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto seen = display_->pixel(points[i].first, points[i].second);
            if (scheme == 2U) {
                light.push_back(seen);
            } else {
                // Compared with a small tolerance, not for equality, so slight differences in
                // rendering between two runs don't fail the test.
                EXPECT_TRUE(seen.near(light[i], 6))
                    << "at " << points[i].first << "," << points[i].second << ": " << seen.red
                    << "," << seen.green << "," << seen.blue << " against " << light[i].red << ","
                    << light[i].green << "," << light[i].blue;
            }
        }
        // The program has ended before its portal goes, so the next round starts a fresh one that
        // meets the other scheme from its first question.
        EXPECT_EQ(close_window_and_wait(*zorvia), 0);
        portal_.reset();
    }
}

class WindowQueries : public FunctionalTest {};

// Compares what the page is told with what the X server says about the same window, at scale 1.
TEST_F(WindowQueries, AnswerWhatTheX11DisplayTells) {
    auto zorvia = start_at_school("queries", "windowQueries");
    // Moved away from the corner before the school's page asks, so a made-up origin shows.
    const auto window = display_->wait_for_window("Zorvia", 20s);
    ASSERT_TRUE(window);
    display_->xdotool({"windowmove", "--sync", std::to_string(*window), "200", "150"});
    const json answers = report("queries");
    ASSERT_FALSE(answers.is_null()) << zorvia->output();
    const json& q = answers["windowQueries"];
    const auto on_screen = display_->position(*window);
    // Shows that the move took effect; with the window still at 0,0 a made-up origin would pass
    // the comparisons below.
    EXPECT_EQ(on_screen.x, 200);
    // X11 knows where the window is: the answer is the display's own.
    const json where = {{"x", on_screen.x}, {"y", on_screen.y}};
    EXPECT_EQ(q["inner_position"], json({{"ok", true}, {"value", where}}));
    EXPECT_EQ(q["outer_position"], json({{"ok", true}, {"value", where}}));
    EXPECT_EQ(q["is_minimized"], json({{"ok", true}, {"value", false}}));
    EXPECT_EQ(q["scale_factor"], json({{"ok", true}, {"value", 1.0}}));
    // Relative to the window, not the screen: it stays 0,0 although the window stands at 200,150.
    EXPECT_EQ(q["webview_position"], json({{"ok", true}, {"value", {{"x", 0}, {"y", 0}}}}));
    // At scale 1 physical and CSS pixels are the same, so the viewport needs no conversion here;
    // the test at scale two multiplies.
    EXPECT_EQ(q["webview_size"]["value"],
              json({{"width", q["viewport"]["width"]}, {"height", q["viewport"]["height"]}}));
    EXPECT_EQ(q["devicePixelRatio"], 1);
    // The test never places the pointer, so it checks that there is an answer and not which one.
    EXPECT_EQ(q["cursor_position"]["ok"], true);
    EXPECT_EQ(close_window_and_wait(*zorvia), 0);
}

TEST_F(WindowQueries, AtScaleTwoOnX11SizesAreInPhysicalPixels) {
    auto display = ZorviaProcess::x11_environment();
    // GTK reads this variable when it starts on X11, so the environment has to be set before the
    // program is launched.
    display["GDK_SCALE"] = "2";
    use_display(display);
    auto zorvia = start_at_school("queries", "windowQueries");
    const json answers = report("queries");
    ASSERT_FALSE(answers.is_null()) << zorvia->output();
    const json& q = answers["windowQueries"];
    EXPECT_EQ(q["scale_factor"], json({{"ok", true}, {"value", 2.0}}));
    EXPECT_EQ(q["devicePixelRatio"], 2);
    const json& viewport = q["viewport"];
    // The viewport is in CSS pixels and the answer in physical ones: 640 by 400 in the page would
    // have to come back as 1280 by 800.
    EXPECT_EQ(q["webview_size"]["value"], json({{"width", viewport["width"].get<int>() * 2},
                                                {"height", viewport["height"].get<int>() * 2}}));
    // The X window itself is as large as the answer says.
    const auto window = display_->wait_for_window("Zorvia", 5s);
    ASSERT_TRUE(window);
    EXPECT_EQ(q["outer_size"]["value"]["width"], display_->geometry(*window).width);
    zorvia->process().kill_group();
}

// Presses the same point twice, once as a quick click and once held and dragged, and reads the
// window's position from the display after each.
TEST_F(WindowQueries, APressOnThePagesDragRegionMovesTheWindowAndAClickDoesNot) {
    auto zorvia = start_at_school("drag", "dragRegion");
    ASSERT_FALSE(report("drag").is_null()) << zorvia->output();
    const auto window = display_->wait_for_window("Zorvia", 20s);
    ASSERT_TRUE(window);
    display_->xdotool({"windowmove", "--sync", std::to_string(*window), "100", "100"});
    // With the window at 100,100 this point lies 640,60 inside it. Its colour shows that the
    // region is painted there; a press before that could miss it.
    ASSERT_TRUE(display_->wait_for_pixel(740, 160, {255, 0, 128}, 20s));
    const auto before = display_->position(*window);

    // A click, pressed and let go at once, leaves the window where it is.
    display_->click(740, 160);
    // Leaves time for a wrongly started move to show before the position is read.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(display_->position(*window).x, before.x);

    // The button stays down for 0.6 s before the pointer moves, which sets this apart from the
    // click above. The path then goes through a halfway point, with pauses for the window to
    // follow.
    display_->xdotool({"mousemove", "740", "160", "mousedown", "1", "sleep", "0.6", "mousemove",
                       "790", "200", "sleep", "0.2", "mousemove", "840", "240", "sleep", "0.2",
                       "mouseup", "1"});
    std::this_thread::sleep_for(500ms);
    const auto after = display_->position(*window);
    // The window must travel as far as the pointer did: 840 - 740 = 100 across and 240 - 160 = 80
    // down.
    EXPECT_EQ(after.x - before.x, 100);
    EXPECT_EQ(after.y - before.y, 80);
    screenshot("moved");
    EXPECT_EQ(close_window_and_wait(*zorvia), 0);
}

} // namespace
} // namespace zorvia::functional
