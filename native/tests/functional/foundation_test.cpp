// The program as a user starts it: a real window, the real bridge, closing the window.
#include "harness/functional_test.hpp"

namespace zorvia::functional {
namespace {

constexpr const char* user_agent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36 ZorviaDesktop";

class Foundation : public FunctionalTest {
protected:
    void SetUp() override {
        FunctionalTest::SetUp();
        server_->add_handler([](const HttpRequest& request) -> std::optional<HttpResponse> {
            if (request.path() != "/__scenario") {
                return std::nullopt;
            }
            return HttpResponse{200, "application/json", R"({"name":"foundation"})", {}};
        });
    }

    void expect_foundation_report(const nlohmann::json& seen) {
        const std::string suffix = "! You've been greeted from C++!";
        EXPECT_EQ(seen["greet"], nlohmann::json({{"ok", true}, {"value", "Hello, Ada & <Bob>" + suffix}}));
        EXPECT_EQ(seen["greetEmpty"]["value"], "Hello, " + suffix);
        EXPECT_EQ(seen["greetMissing"],
                  nlohmann::json({{"ok", false},
                                  {"error", "invalid args `name` for command `greet`: command greet "
                                            "missing required key name"}}));
        EXPECT_EQ(seen["greetNumber"]["error"],
                  "invalid args `name` for command `greet`: invalid type: integer `5`, expected a "
                  "string");
        EXPECT_EQ(seen["greetCapital"]["error"], "Command Greet not found");
        EXPECT_EQ(seen["unknown"]["error"], "Command no_such_command not found");
        EXPECT_EQ(seen["userAgent"], user_agent);
        EXPECT_EQ(seen["inner"], nlohmann::json({1280, 800}));
        EXPECT_EQ(seen["marker"], true);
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
        EXPECT_EQ(request.header("user-agent"), user_agent) << request.target;
    }

    auto window = display_->wait_for_window("Zorvia", 10s);
    ASSERT_TRUE(window);
    EXPECT_EQ(display_->window_class(*window), "zorvia/zorvia");
    EXPECT_TRUE(display_->has_icon(*window));
    screenshot("window");

    EXPECT_EQ(close_window_and_wait(*zorvia), 0) << zorvia->output();
}

TEST_F(Foundation, CommandLineArgumentsChangeNothing) {
    auto zorvia = start(ZORVIA_TESTPAGES_EXE, {"--help", "--version", "https://evil.test/", "-x"});
    const auto seen = report("foundation");
    ASSERT_FALSE(seen.is_null()) << zorvia->output();
    expect_foundation_report(seen);
    EXPECT_EQ(close_window_and_wait(*zorvia), 0) << zorvia->output();
}

} // namespace
} // namespace zorvia::functional
