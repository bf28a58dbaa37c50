// The program as a user starts it: a real window, the real bridge, closing the window.
#include "harness/functional_test.hpp"

namespace zorvia::functional {
namespace {

using nlohmann::json;

// One fixed text, whatever system the program runs on; the page's own view and the request headers
// are both held to it.
constexpr const char* user_agent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36 ZorviaDesktop";

class Foundation : public FunctionalTest {
protected:
    // The scenario has to be served before a test starts the program. Its six calls cover a plain
    // name, an empty one, a missing one, one of the wrong type, a command in the wrong case and an
    // unknown command.
    void SetUp() override {
        FunctionalTest::SetUp();
        serve_scenario(R"({"name": "foundation", "checks": ["environment"], "calls": [
            ["greet", {"name": "Ada & <Bob>"}],
            ["greet", {"name": ""}],
            ["greet", {}],
            ["greet", {"name": 5}],
            ["Greet", {"name": "x"}],
            ["no_such_command", {}]
        ]})");
    }

    // Shared by both tests, so a start with arguments is held to exactly the same report as one
    // without.
    void expect_foundation_report(const json& seen) {
        // An empty name is accepted and simply leaves a gap: "Hello, " followed by "! You've been
        // greeted from C++!".
        const std::string suffix = "! You've been greeted from C++!";
        const json expected_calls = {
            {{"ok", true}, {"value", "Hello, Ada & <Bob>" + suffix}},
            {{"ok", true}, {"value", "Hello, " + suffix}},
            {{"ok", false},
             {"error",
              "invalid args `name` for command `greet`: command greet missing required key name"}},
            {{"ok", false},
             {"error", "invalid args `name` for command `greet`: invalid type: integer `5`, "
                       "expected a string"}},
            {{"ok", false}, {"error", "Command Greet not found"}},
            {{"ok", false}, {"error", "Command no_such_command not found"}},
        };
        // Compared as one array, so the order must be that of the scenario's calls and an extra or
        // missing answer fails too.
        EXPECT_EQ(seen["calls"], expected_calls);
        const json& environment = seen["environment"];
        EXPECT_EQ(environment["userAgent"], user_agent);
        EXPECT_EQ(environment["inner"], json({1280, 800}));
        EXPECT_EQ(environment["marker"], true);
        EXPECT_EQ(seen["href"], "zorvia://localhost");
    }
};

TEST_F(Foundation, PageCallsTheBridgeAndClosingTheWindowExitsWithZero) {
    auto zorvia = start(ZORVIA_TESTPAGES_EXE);
    const auto seen = report("foundation");
    ASSERT_FALSE(seen.is_null()) << zorvia->output();
    expect_foundation_report(seen);

    // Every request of the web view carries the fixed user agent.
    for (const auto& request : server_->requests()) {
        // Covers the requests recorded up to the page's report; the target in the message tells
        // which one differed.
        EXPECT_EQ(request.header("user-agent"), user_agent) << request.target;
    }

    // The window is looked up after the report, when the page has already run in it; the ASSERT
    // guards the dereferences below.
    auto window = display_->wait_for_window("Zorvia", 10s);
    ASSERT_TRUE(window);
    EXPECT_EQ(display_->window_class(*window), "zorvia/zorvia");
    EXPECT_TRUE(display_->has_icon(*window));
    screenshot("window");

    EXPECT_EQ(close_window_and_wait(*zorvia), 0) << zorvia->output();
}

// The arguments include options that commonly print something and exit, and a web address. The
// program must still open its own page, which the check of `href` confirms, and must end with 0 on
// closing.
TEST_F(Foundation, CommandLineArgumentsChangeNothing) {
    auto zorvia = start(ZORVIA_TESTPAGES_EXE, {"--help", "--version", "https://evil.test/", "-x"});
    const auto seen = report("foundation");
    ASSERT_FALSE(seen.is_null()) << zorvia->output();
    expect_foundation_report(seen);
    EXPECT_EQ(close_window_and_wait(*zorvia), 0) << zorvia->output();
}

} // namespace
} // namespace zorvia::functional
