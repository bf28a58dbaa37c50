// A page's own context menu in the real window: the page builds it through the menu group and
// opens it; the user picks rows with the mouse; the page hears which.
#include <memory>
#include <string>
#include <thread>

#include "harness/functional_test.hpp"

namespace zorvia::functional {
namespace {

using nlohmann::json;

class PageMenu : public FunctionalTest {
protected:
    // Where rows of the page's menu appear relative to the point it opened at, with GTK's default
    // theme under Xvfb: the popover's top left is the point itself.
    static constexpr int wrap_row_dy = 51;
    static constexpr int more_row_dy = 94;
    // "More" opens its submenu as a popover of its own, to the right.
    static constexpr int deep_row_dx = 180;
    static constexpr int deep_row_dy = 108;
    static constexpr int starred_row_dy = 130;
    // The first entry of a menu bar at the window's top left.
    static constexpr int bar_item_x = 20;
    static constexpr int bar_item_y = 12;
    static constexpr int new_row_dy = 36;

    // Starts the program on the scenario and waits until its page has its menu ready.
    std::unique_ptr<ZorviaProcess> start_ready(const std::string& check) {
        serve_scenario(R"({"name": ")" + check + R"(", "checks": [")" + check + R"("]})");
        auto zorvia = start(ZORVIA_TESTPAGES_EXE);
        EXPECT_FALSE(report(check + "-ready").is_null()) << zorvia->output();
        EXPECT_TRUE(display_->wait_for_window("Zorvia", 10s));
        return zorvia;
    }
};

TEST_F(PageMenu, PicksFromAContextMenuReachThePageAsMenuEvents) {
    auto zorvia = start_ready("menu");
    ASSERT_FALSE(HasFailure());

    // A right click where the page has no menu of its own opens the page's menu there.
    constexpr int x = 300;
    constexpr int y = 200;
    display_->xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "3"});
    std::this_thread::sleep_for(1500ms);
    screenshot("menu-popup");
    display_->click(x + 40, y + wrap_row_dy);
    ASSERT_FALSE(report("menu-again").is_null()) << zorvia->output();

    // The page opened it again at (100, 120) in CSS pixels; "More" leads to "Deep item".
    std::this_thread::sleep_for(1500ms);
    screenshot("menu-again");
    display_->click(100 + 40, 120 + more_row_dy);
    std::this_thread::sleep_for(800ms);
    screenshot("menu-submenu");
    display_->click(100 + deep_row_dx, 120 + deep_row_dy);

    // A third time: the row with the page's own icon.
    ASSERT_FALSE(report("menu-icon").is_null()) << zorvia->output();
    std::this_thread::sleep_for(1500ms);
    screenshot("menu-icon");
    display_->click(100 + 40, 120 + starred_row_dy);

    const auto seen = report("menu");
    ASSERT_FALSE(seen.is_null()) << zorvia->output();
    const json& menu = seen["menu"];
    EXPECT_EQ(menu["menuId"], "page-menu");
    EXPECT_EQ(menu["heard"], json({"wrap", "deep", "starred"})) << menu.dump();
    EXPECT_EQ(menu["cancelled"], json({true}));
    EXPECT_EQ(menu["wrapChecked"], json({{"ok", true}, {"value", true}}));
    const json shown = {{"ok", true}, {"value", nullptr}};
    EXPECT_EQ(menu["popups"], json({shown, shown, shown}));
    EXPECT_EQ(close_window_and_wait(*zorvia), 0) << zorvia->output();
}

TEST_F(PageMenu, AWindowMenuBarAnswersClicksAndItsShortcuts) {
    auto zorvia = start_ready("menubar");
    ASSERT_FALSE(HasFailure());
    std::this_thread::sleep_for(1000ms);
    // "File" opens its menu below the bar; "New" is its only row.
    display_->click(bar_item_x, bar_item_y);
    std::this_thread::sleep_for(800ms);
    screenshot("menubar-open");
    display_->click(bar_item_x + 20, bar_item_y + new_row_dy);
    std::this_thread::sleep_for(500ms);
    // The page's shortcut for the same row, typed into the web view.
    display_->xdotool({"mousemove", "600", "400", "key", "ctrl+shift+n"});

    const auto seen = report("menubar");
    ASSERT_FALSE(seen.is_null()) << zorvia->output();
    EXPECT_EQ(seen["menubar"]["heard"], json({"new-doc", "new-doc"})) << seen.dump();
    EXPECT_EQ(seen["menubar"]["previous"], json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(close_window_and_wait(*zorvia), 0) << zorvia->output();
}

} // namespace
} // namespace zorvia::functional
