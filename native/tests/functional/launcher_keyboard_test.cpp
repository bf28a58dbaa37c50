// The launcher by keyboard alone: no click anywhere, as a keyboard-only user meets it.
#include <thread>

#include "launcher_fixture.hpp"

namespace zorvia::functional {
namespace {

class LauncherKeyboard : public Launcher {
protected:
    // Keys after the given ones.
    static std::vector<std::string> then(std::vector<std::string> keys,
                                         const std::vector<std::string>& more) {
        keys.insert(keys.end(), more.begin(), more.end());
        return keys;
    }

    // The keyboard focus ring: the primary colour at 60 % over the card, just outside a control.
    bool ring_at(int x, int y) { return display_->pixel(x, y).near({136, 180, 250}, 20); }

    // Just above the top edge of each control, where only its focus ring paints.
    static constexpr int connect_ring_x = 640;
    static constexpr int connect_ring_y = 409;
    static constexpr int platform_ring_x = 640;
    static constexpr int platform_ring_y = 549;
};

TEST_F(LauncherKeyboard, TypingAndEnterChooseTheSchool) {
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(wait_for_setup_screen()) << zorvia->output();
    screenshot("focused-input");
    // No click: the window gave the page the keyboard and the page gave it to the input.
    press_keys(then(keys_for("  Demo-School "), {"Return"}));
    EXPECT_TRUE(wait_for_settings({{"school_key", "demo-school"}})) << zorvia->output();
    EXPECT_TRUE(server_->wait_for_request("demo-school." + platform, "/", 20s));
    EXPECT_EQ(close_window_and_wait(*zorvia), 0);
}

TEST_F(LauncherKeyboard, ARefusedKeyKeepsItsTextAndTheFocusForMending) {
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(wait_for_setup_screen()) << zorvia->output();
    press_keys(then(keys_for("demo/"), {"Return"}));
    EXPECT_TRUE(refusal_shown());
    // The connect button by Space refuses the same text and hands the focus back to the input.
    press_keys({"Tab", "space"});
    EXPECT_TRUE(refusal_shown());
    screenshot("refused-by-keys");
    const auto stored = read_settings();
    EXPECT_TRUE(!stored || !stored->contains("school_key")) << stored->dump();
    // Typing goes on where the refused text ends.
    press_keys(then({"BackSpace"}, then(keys_for("-school"), {"Return"})));
    EXPECT_TRUE(wait_for_settings({{"school_key", "demo-school"}})) << zorvia->output();
    EXPECT_TRUE(server_->wait_for_request("demo-school." + platform, "/", 20s));
    EXPECT_EQ(close_window_and_wait(*zorvia), 0);
}

TEST_F(LauncherKeyboard, TabReachesTheConnectThenThePlatformButton) {
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(wait_for_setup_screen()) << zorvia->output();
    EXPECT_FALSE(ring_at(connect_ring_x, connect_ring_y));
    press_keys({"Tab"});
    screenshot("focus-ring-connect");
    EXPECT_TRUE(ring_at(connect_ring_x, connect_ring_y));
    EXPECT_FALSE(ring_at(platform_ring_x, platform_ring_y));
    press_keys({"Tab"});
    screenshot("focus-ring-platform");
    EXPECT_FALSE(ring_at(connect_ring_x, connect_ring_y));
    EXPECT_TRUE(ring_at(platform_ring_x, platform_ring_y));
    press_keys({"Return"});
    EXPECT_TRUE(wait_for_settings({{"school_key", "platform"}})) << zorvia->output();
    EXPECT_TRUE(server_->wait_for_request(platform, "/", 20s));
    EXPECT_EQ(close_window_and_wait(*zorvia), 0);
}

TEST_F(LauncherKeyboard, FallbackButtonsInOrderThenTheSetupScreenTakesTheKeys) {
    write_settings(R"({"school_key": "demo-school"})");
    hold_school_sites_ = true;
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(server_->wait_for_request("demo-school." + platform, "/", 20s));
    ASSERT_TRUE(display_->wait_for_pixel(540, 501, {59, 130, 246}, 20s));
    std::this_thread::sleep_for(700ms);
    // Connect Now, then Change School, which forgets the key and reloads into the setup screen.
    press_keys({"Tab"});
    screenshot("focus-ring-connect-now");
    press_keys({"Tab", "Return"});
    EXPECT_TRUE(wait_for_settings(json::object())) << zorvia->output();
    ASSERT_TRUE(wait_for_setup_screen()) << zorvia->output();
    press_keys(then(keys_for("second.school"), {"Return"}));
    EXPECT_TRUE(wait_for_settings({{"school_key", "second.school"}})) << zorvia->output();
    EXPECT_TRUE(server_->wait_for_request("second.school." + platform, "/", 20s));
    zorvia->process().kill_group();
}

} // namespace
} // namespace zorvia::functional
