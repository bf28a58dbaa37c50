// The real program on GNOME Shell 43 (headless, Wayland), the desktop most people run: painting,
// the launcher by keyboard, window queries, the context menu, the tray's refusal and the name the
// top bar gives the program; at output scale 1 and at the fractional scale 1.25.
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "harness/gnome_display.hpp"
#include "launcher_fixture.hpp"
#include "wayland_window_queries.hpp"

namespace zorvia::functional {
namespace {

using nlohmann::json;

constexpr VirtualDisplay::Color school_colour{255, 0, 255};
constexpr VirtualDisplay::Color primary_colour{59, 130, 246};

class OnGnome : public Launcher, public ::testing::WithParamInterface<double> {
protected:
    void SetUp() override {
        Launcher::SetUp();
        gnome_.emplace(folder_ / "gnome", GetParam());
        use_display(gnome_->client_environment());
        // The session's own bus, as in a GNOME session: the shell's services are on it.
        use_session_bus(*gnome_->session_bus());
        // A page in one bright colour: a single pixel tells whether it is painted.
        school_page_ = "<!doctype html><title>School</title><style>html,body{margin:0;height:100%;"
                       "background:#ff00ff}</style><p>school site</p>";
    }

    void TearDown() override {
        if (HasFailure() && gnome_) {
            gnome_->screenshot(artifacts_ / "gnome-failure.png");
        }
        gnome_.reset();
        Launcher::TearDown();
    }

    // The window's middle, where the page shows whatever the title bar takes above it.
    std::optional<std::pair<int, int>> window_middle() {
        const auto frame = gnome_->wait_for_window("Zorvia", 20s);
        if (!frame) {
            return std::nullopt;
        }
        return std::pair{frame->x + frame->width / 2, frame->y + frame->height / 2};
    }

    // Closes the window as the shell's close action (the overview's ×, Alt+F4) does.
    std::optional<int> close_on_gnome(ZorviaProcess& zorvia) {
        gnome_->close_window("Zorvia");
        return zorvia.wait_for_exit(20s);
    }

    std::string colour_text(int x, int y) {
        const auto seen = gnome_->pixel(x, y);
        return std::to_string(seen.red) + "," + std::to_string(seen.green) + "," +
               std::to_string(seen.blue);
    }

    std::optional<GnomeDisplay> gnome_;
};

TEST_P(OnGnome, TheSchoolsPageIsPaintedAfterTheLauncher) {
    write_settings(R"({"school_key": "demo-school"})");
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    const auto middle = window_middle();
    ASSERT_TRUE(middle) << zorvia->output();
    EXPECT_TRUE(server_->wait_for_request("demo-school." + platform, "/", 20s));
    const auto [x, y] = *middle;
    EXPECT_TRUE(gnome_->wait_for_pixel(x, y, school_colour, 20s))
        << "the window shows " << colour_text(x, y);
    gnome_->screenshot(artifacts_ / "school.png");
    EXPECT_EQ(close_on_gnome(*zorvia), 0) << zorvia->output();
}

TEST_P(OnGnome, TheLauncherTakesTheSchoolKeyFromTheKeyboard) {
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    const auto frame = gnome_->wait_for_window("Zorvia", 20s);
    ASSERT_TRUE(frame) << zorvia->output();
    // The setup card slides in; its connect button shows in the primary colour.
    ASSERT_TRUE(
        poll_until([&] { return gnome_->find_color(*frame, primary_colour).has_value(); }, 30s))
        << zorvia->output();
    gnome_->screenshot(artifacts_ / "setup.png");
    std::this_thread::sleep_for(700ms);
    // The input has the focus from the start: no click needed.
    EXPECT_TRUE(gnome_->is_focused("Zorvia"));
    gnome_->type("demo-school");
    gnome_->press({"Return"});
    EXPECT_TRUE(wait_for_settings({{"school_key", "demo-school"}})) << zorvia->output();
    EXPECT_TRUE(gnome_->wait_for_pixel(frame->x + frame->width / 2, frame->y + frame->height / 2,
                                       school_colour, 20s));
    EXPECT_EQ(close_on_gnome(*zorvia), 0) << zorvia->output();
}

TEST_P(OnGnome, WindowQueriesAnswerWhatWaylandTellsAndRefuseTheRest) {
    auto zorvia = start_at_school("queries", "windowQueries");
    const json answers = report("queries");
    ASSERT_FALSE(answers.is_null()) << zorvia->output();
    const json& q = answers["windowQueries"];
    std::ofstream(artifacts_ / "window-queries.json") << q.dump(2);
    const double scale = gnome_->scale();
    // GTK 4.8 and mutter 43 share integer scales only: mutter tells a window on an output at 1.25
    // to draw at 2 (the next integer), GTK and the web view draw at 2, and mutter scales that
    // buffer down by 1.6 to the output's pixels. What the page is told is what GTK is told: the
    // buffer's scale, and sizes in its pixels, not the output's (those would be 1.25 times the
    // CSS pixels). An integer scale is told as it is.
    const double buffer_scale = std::ceil(scale);
    RecordProperty("output_scale", std::to_string(scale));
    RecordProperty("devicePixelRatio", q["devicePixelRatio"].dump());
    RecordProperty("scale_factor", q["scale_factor"].dump());
    RecordProperty("webview_size", q["webview_size"].dump());
    RecordProperty("viewport", q["viewport"].dump());

    // Sizes in the pixels the window draws: the page's CSS pixels times that scale.
    expect_wayland_window_queries(q, buffer_scale);
    const json& viewport = q["viewport"];
    // GNOME draws no title bar for a window: GTK's own sits above the web view, in the window.
    const auto frame = gnome_->wait_for_window("Zorvia", 5s);
    ASSERT_TRUE(frame);
    EXPECT_EQ(viewport["width"], frame->width);
    EXPECT_LT(viewport["height"].get<int>(), frame->height);
    // The monitor, as GTK knows it: its logical size at the buffer's scale.
    EXPECT_EQ(q["current_monitor"]["value"]["size"],
              json({{"width", std::lround(GnomeDisplay::width * buffer_scale)},
                    {"height", std::lround(GnomeDisplay::height * buffer_scale)}}))
        << q["current_monitor"].dump();
    EXPECT_EQ(q["is_focused"], json({{"ok", true}, {"value", true}}));
    EXPECT_EQ(close_on_gnome(*zorvia), 0) << zorvia->output();
}

TEST_P(OnGnome, TheContextMenuOpensAtThePointerAndStaysOnTheOutput) {
    write_settings(R"({"school_key": "demo-school"})");
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    const auto middle = window_middle();
    ASSERT_TRUE(middle) << zorvia->output();
    ASSERT_TRUE(gnome_->wait_for_pixel(middle->first, middle->second, school_colour, 30s))
        << zorvia->output();
    // The window in the output's bottom-right corner, so that a menu opened near it has no room
    // down and to the right.
    auto frame = gnome_->wait_for_window("Zorvia", 5s);
    ASSERT_TRUE(gnome_->move_window("Zorvia", GnomeDisplay::width - frame->width,
                                    GnomeDisplay::height - frame->height));
    frame = gnome_->wait_for_window("Zorvia", 5s);
    const int middle_x = frame->x + frame->width / 2;
    const int middle_y = frame->y + frame->height / 2;
    ASSERT_TRUE(gnome_->wait_for_pixel(middle_x, middle_y, school_colour, 10s));
    const auto menu_shows = [this](int x, int y) {
        return poll_until([&] { return !gnome_->pixel(x, y).near(school_colour); }, 10s);
    };
    // Opens down and to the right of the pointer in the open; up and to the left at the corner.
    const struct {
        int x;
        int y;
        int inside_x;
        int inside_y;
    } places[] = {{frame->x + 400, frame->y + 300, frame->x + 440, frame->y + 315},
                  {GnomeDisplay::width - 30, GnomeDisplay::height - 30, GnomeDisplay::width - 70,
                   GnomeDisplay::height - 45}};
    for (const auto& place : places) {
        SCOPED_TRACE(std::to_string(place.x) + "," + std::to_string(place.y));
        gnome_->click(place.x, place.y, "button3");
        EXPECT_TRUE(menu_shows(place.inside_x, place.inside_y))
            << "the menu's place shows " << colour_text(place.inside_x, place.inside_y);
        gnome_->screenshot(artifacts_ / ("menu-" + std::to_string(place.x) + ".png"));
        // Far from the pointer the page still shows.
        const int far_x = place.x > middle_x ? frame->x + 200 : frame->x + frame->width - 200;
        const int far_y = place.y > middle_y ? frame->y + 150 : frame->y + frame->height - 150;
        EXPECT_TRUE(gnome_->pixel(far_x, far_y).near(school_colour)) << colour_text(far_x, far_y);
        if (place.x > middle_x) {
            // Between the pointer and the output's corner, where a menu cut off would show.
            EXPECT_TRUE(gnome_->pixel(place.x + 15, place.y + 15).near(school_colour))
                << colour_text(place.x + 15, place.y + 15);
        }
        gnome_->press({"Escape"});
        EXPECT_TRUE(gnome_->wait_for_pixel(place.inside_x, place.inside_y, school_colour, 10s))
            << "the menu's place shows " << colour_text(place.inside_x, place.inside_y);
    }
    EXPECT_EQ(close_on_gnome(*zorvia), 0) << zorvia->output();
}

TEST_P(OnGnome, TheTrayIsRefusedWithItsReason) {
    // Stock GNOME Shell shows no StatusNotifierItems: nothing owns the watcher's name.
    EXPECT_FALSE(gnome_->bus_name_has_owner("org.kde.StatusNotifierWatcher"));
    auto zorvia = start_at_school("tray", "tray");
    const json seen = report("tray");
    ASSERT_FALSE(seen.is_null()) << zorvia->output();
    EXPECT_EQ(seen["tray"]["created"],
              json({{"ok", false},
                    {"error", "This desktop shows no tray icons: no StatusNotifierWatcher is "
                              "running on the session bus."}}));
    EXPECT_EQ(close_on_gnome(*zorvia), 0) << zorvia->output();
}

TEST_P(OnGnome, ASecondStartOpensNoSecondWindow) {
    // Both starts on the shell's session bus, as in a GNOME session.
    write_settings(R"({"school_key": "demo-school"})");
    auto first = start(ZORVIA_DESKTOP_EXE);
    const auto middle = window_middle();
    ASSERT_TRUE(middle) << first->output();
    ASSERT_TRUE(gnome_->wait_for_pixel(middle->first, middle->second, school_colour, 20s));
    auto second = start(ZORVIA_DESKTOP_EXE);
    // The second start hands over to the running one and ends.
    EXPECT_EQ(second->wait_for_exit(20s), 0) << second->output();
    EXPECT_EQ(gnome_->count_windows("Zorvia"), 1);
    EXPECT_TRUE(gnome_->is_focused("Zorvia"));
    EXPECT_TRUE(first->process().running());
    EXPECT_EQ(close_on_gnome(*first), 0);
}

// GNOME Shell names a window's application by the desktop entry its Wayland app id names
// (com.quarnelis.zorvia.desktop). With none installed the window stands for an application of
// its own, named by its app id: the name GLib is given (g_set_application_name) never reaches
// the shell on Wayland.
TEST_P(OnGnome, WithoutADesktopEntryTheTopBarNamesTheProgramByItsAppId) {
    write_settings(R"({"school_key": "demo-school"})");
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    const auto middle = window_middle();
    ASSERT_TRUE(middle) << zorvia->output();
    // Painted, so that the screenshot shows the window beside the top bar.
    EXPECT_TRUE(gnome_->wait_for_pixel(middle->first, middle->second, school_colour, 20s));
    GnomeDisplay::TopBarApp app;
    EXPECT_TRUE(poll_until(
        [&] { return (app = gnome_->top_bar_app()).label == "com.quarnelis.zorvia"; }, 10s))
        << "the top bar says \"" << app.label << "\" for " << app.app_id;
    EXPECT_TRUE(app.app_id.starts_with("window:")) << app.app_id;
    gnome_->screenshot(artifacts_ / "top-bar.png");
    EXPECT_EQ(close_on_gnome(*zorvia), 0) << zorvia->output();
}

// A path as one argument of a desktop entry's Exec key, as scripts/install writes it: quoted
// (the checkout's path may hold a space, which would split it), with what a quoted argument
// escapes escaped, '%' doubled, and every backslash escaped once more for the file format.
std::string exec_argument(const std::string& path) {
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '\\') {
            quoted += "\\\\\\\\";
            continue;
        }
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
        } else if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// Installed as scripts/install does it (in the user's applications folder, Exec naming the
// program), the entry gives the top bar its Name.
TEST_P(OnGnome, WithItsDesktopEntryInstalledTheTopBarNamesTheProgramZorvia) {
    std::ifstream source(ZORVIA_TEST_DESKTOP_ENTRY);
    std::stringstream entry;
    for (std::string line; std::getline(source, line);) {
        if (!line.starts_with("Exec=")) {
            entry << line << "\n";
        }
    }
    entry << "Exec=" << exec_argument(ZORVIA_DESKTOP_EXE) << "\n";
    const auto applications = gnome_->data_home() / "applications";
    std::filesystem::create_directories(applications);
    std::ofstream(applications / "com.quarnelis.zorvia.desktop") << entry.str();
    ASSERT_TRUE(poll_until(
        [&] {
            return gnome_->evaluate("Shell.AppSystem.get_default()"
                                    ".lookup_app('com.quarnelis.zorvia.desktop') !== null") ==
                   "true";
        },
        20s))
        << "the shell did not take the installed entry";

    write_settings(R"({"school_key": "demo-school"})");
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    const auto middle = window_middle();
    ASSERT_TRUE(middle) << zorvia->output();
    // Painted, so that the screenshot shows the window beside the top bar.
    EXPECT_TRUE(gnome_->wait_for_pixel(middle->first, middle->second, school_colour, 20s));
    GnomeDisplay::TopBarApp app;
    EXPECT_TRUE(poll_until([&] { return (app = gnome_->top_bar_app()).label == "Zorvia"; }, 10s))
        << "the top bar says \"" << app.label << "\" for " << app.app_id;
    EXPECT_EQ(app.app_id, "com.quarnelis.zorvia.desktop");
    gnome_->screenshot(artifacts_ / "top-bar.png");
    EXPECT_EQ(close_on_gnome(*zorvia), 0) << zorvia->output();
}

INSTANTIATE_TEST_SUITE_P(Scales, OnGnome, ::testing::Values(1.0, 1.25),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return info.param == 1.0 ? std::string("Scale1")
                                                      : std::string("Scale1_25");
                         });

} // namespace
} // namespace zorvia::functional
