/*
 * Sends named calls through the command router and checks which are taken and what is answered. A
 * helper builds the invocation, attaches a responder that captures the answer, and reports both
 * results. The cases cover the greeting text, argument errors, a very large argument and names the
 * router must leave alone.
 */
#include <gtest/gtest.h>

#include "../bridge/bridge_test_support.hpp"
#include "app/command_router.hpp"

namespace zorvia::app {
namespace {

using nlohmann::json;

// `answer` stays empty for a call that was not handled.
struct Routed {
    bool handled;
    std::optional<CommandResult> answer;
};

Routed route(std::string name, json args) {
    bridge::testing::CapturedAnswer captured;
    bridge::Invocation call;
    call.name = name;
    // The name goes into both fields, so it is copied first and moved only here; swapping the two
    // lines would leave `name` moved from.
    call.command = std::move(name);
    call.args = std::move(args);
    call.responder = captured.responder();
    const bool handled = route_command(call);
    call.responder = bridge::Responder(); // an unanswered call would answer its error here
    return {handled, handled ? captured.wait() : std::nullopt};
}

TEST(Greet, AnswersTheGreetingOrTheArgumentError) {
    const std::string missing =
        "invalid args `name` for command `greet`: command greet missing required key name";
    const std::string suffix = "! You've been greeted from C++!";
    struct Case {
        json args;
        CommandResult expected;
    };
    // Names come back untrimmed and unescaped, and extra keys are ignored. A missing key, null
    // arguments and a key in the wrong case share one error. `{"a"}` becomes a JSON array, hence
    // `sequence`.
    const Case cases[] = {
        {{{"name", "Ada"}}, json("Hello, Ada" + suffix)},
        {{{"name", ""}}, json("Hello, " + suffix)},
        {{{"name", "  <b>&amp;\"'</b> "}}, json("Hello,   <b>&amp;\"'</b> " + suffix)},
        {{{"name", "Zoë 😀"}}, json("Hello, Zoë 😀" + suffix)},
        {{{"name", "Ada"}, {"extra", 1}}, json("Hello, Ada" + suffix)},
        {json::object(), command_error(missing)},
        {json(nullptr), command_error(missing)},
        {{{"Name", "Ada"}}, command_error(missing)},
        {{{"name", 42}},
         command_error("invalid args `name` for command `greet`: invalid type: integer `42`, "
                       "expected a string")},
        {{{"name", nullptr}},
         command_error(
             "invalid args `name` for command `greet`: invalid type: null, expected a string")},
        {{{"name", {"a"}}},
         command_error(
             "invalid args `name` for command `greet`: invalid type: sequence, expected a string")},
    };
    for (const auto& [args, expected] : cases) {
        SCOPED_TRACE(args.dump());
        auto routed = route("greet", args);
        EXPECT_TRUE(routed.handled);
        ASSERT_TRUE(routed.answer);
        EXPECT_EQ(*routed.answer, expected);
    }
}

TEST(Greet, HugeNamesComeBackWhole) {
    const std::string name(4 << 20, 'x');
    auto routed = route("greet", {{"name", name}});
    ASSERT_TRUE(routed.answer && *routed.answer);
    // 38 is the 7 bytes of `Hello, ` plus the 31 bytes of the suffix.
    EXPECT_EQ((*routed.answer)->get<std::string>().size(), name.size() + 38);
}

TEST(CommandRouter, OnlyGreetIsHandled) {
    // Matching is exact: case, a trailing blank or a prefix makes it another command.
    for (const char* name : {"Greet", "greet ", "hello", "", "plugin:greet"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(route(name, {{"name", "x"}}).handled);
    }
}

} // namespace
} // namespace zorvia::app
