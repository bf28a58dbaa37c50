/*
 * Drives the application command group against a fake host and compares its JSON answers with what
 * that host and the build settings hold. The fixture fills the host, sets the group up with it and
 * sends commands through the shared helper, which also checks that a command is handled and
 * answered once. Listener commands answer null on success, so their effect is read from the
 * group's listener table. The table, the package marker lookup and the event name check are tested
 * on their own too, without a group. Identity commands need setup first; before it they answer an
 * error.
 */
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../bridge/bridge_test_support.hpp"
#include "config/build_settings.hpp"
#include "groups_test_support.hpp"
#include "shell/groups/app_group.hpp"

namespace zorvia::shell::groups {
namespace {

using nlohmann::json;
using testing::answer_of;
using testing::FakeHost;
using Listener = AppListeners::Listener;

class AppGroupTest : public ::testing::Test {
protected:
    // A fatal assertion here ends SetUp and keeps the test body from running, so a version that
    // does not parse is not dereferenced. The host is filled before setup, so its values are in
    // place whether the group reads them then or at a later call.
    void SetUp() override {
        auto version = core::SemVer::parse("3.4.5-beta.2+build.7");
        ASSERT_TRUE(version);
        host_.package_.version = *version;
        host_.config_.identity.identifier = "com.quarnelis.zorvia";
        ASSERT_TRUE(group_.setup(nullptr, host_));
    }

    // Without a web view the call comes from no page, which matters to the listener commands: they
    // file a registration under the page that made the call.
    CommandResult ask(std::string_view command, json args = json::object(),
                      std::shared_ptr<bridge::WebviewPort> webview = nullptr) {
        return answer_of(group_, command, std::move(args), std::move(webview));
    }

    // Declared before the group, so the group is destroyed first and the host it was set up with
    // outlives it.
    FakeHost host_;
    AppGroup group_;
};

// SetUp leaves the package name alone, so "Zorvia" is the default the package information starts
// with.
TEST_F(AppGroupTest, AnswersTheApplicationsIdentity) {
    // The last two expectations are computed from the settings of the build under test, so the
    // table holds for a deb as well as for an unpackaged build. The build's marker has to be one
    // that installer_name accepts, because its result is dereferenced here.
    const std::pair<const char*, json> cases[] = {
        {"name", "Zorvia"},
        {"version", "3.4.5-beta.2+build.7"},
        {"identifier", "com.quarnelis.zorvia"},
        {"shell_version", std::string(config::build::version)},
        {"bundle_type", std::string(*installer_name(config::build::package_type))},
    };
    for (const auto& [command, expected] : cases) {
        SCOPED_TRACE(command);
        // Arguments are not read by these commands.
        EXPECT_EQ(ask(command, {{"unused", 1}}), CommandResult(expected));
    }
    // The table above takes its expected bundle type from installer_name itself. For a build
    // without a marker this pins the literal answer as well.
    if (config::build::package_type.empty()) {
        EXPECT_EQ(ask("bundle_type"), CommandResult(json("app")));
    }
}

// Uses values that all differ from the fixture's, so an answer taken from a constant or a default
// would fail here.
TEST_F(AppGroupTest, IdentityComesFromTheHostGivenAtSetUp) {
    FakeHost other;
    other.package_.name = "Zorvia Preview";
    other.package_.version = *core::SemVer::parse("0.9.0");
    other.config_.identity.identifier = "com.example.preview";
    AppGroup group;
    ASSERT_TRUE(group.setup(nullptr, other));
    EXPECT_EQ(answer_of(group, "name", json::object()), CommandResult(json("Zorvia Preview")));
    EXPECT_EQ(answer_of(group, "version", json::object()), CommandResult(json("0.9.0")));
    EXPECT_EQ(answer_of(group, "identifier", json::object()),
              CommandResult(json("com.example.preview")));
}

// shell_version and bundle_type are expected to match build settings and not host values, yet they
// refuse before setup just like the three that need the host.
TEST(AppGroupBeforeSetUp, IdentityCommandsAnswerAnError) {
    AppGroup group;
    for (const char* command : {"name", "version", "identifier", "bundle_type", "shell_version"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(answer_of(group, command, json::object()),
                  command_error("The app group is not set up"));
    }
}

// The lookup is exact: case counts and a trailing space is not trimmed. An empty marker gives
// "app", but "app" is an answer and not a marker, so passing it in is an error.
TEST(InstallerName, FollowsThePackageTypeMarker) {
    const std::pair<const char*, std::expected<std::string_view, std::string>> cases[] = {
        {"", "app"},
        {"deb", "deb"},
        {"rpm", "rpm"},
        {"appimage", "appimage"},
        {"msi", "msi"},
        {"nsis", "nsis"},
        {"app", std::unexpected("Unknown package type marker: app")},
        {"DEB", std::unexpected("Unknown package type marker: DEB")},
        {"snap", std::unexpected("Unknown package type marker: snap")},
        {"deb ", std::unexpected("Unknown package type marker: deb ")},
    };
    for (const auto& [marker, expected] : cases) {
        SCOPED_TRACE(marker);
        EXPECT_EQ(installer_name(marker), expected);
    }
}

// Both listener commands must check their arguments alike, so one table runs against both. Each
// row has a single bad or missing argument, which leaves no doubt about which key the error should
// name.
TEST_F(AppGroupTest, ListenerArgumentErrors) {
    // A reason may hold "{}" where the command's own name belongs; the loop below fills it in.
    struct Case {
        json args;
        std::string key;
        std::string reason;
    };
    const std::string bad_name = "an event name is not empty and holds only ASCII letters, "
                                 "digits, `-`, `/`, `:` and `_`";
    // The handler's upper bound is tried one past its end: 4294967296 is 2^32, while 4294967295
    // still fits in a u32 and is accepted in the registration test. The accented letter is two
    // UTF-8 bytes, both outside ASCII.
    const Case cases[] = {
        {{{"handler", 1}}, "event", "command {} missing required key event"},
        {{{"event", 7}, {"handler", 1}}, "event", "invalid type: integer `7`, expected a string"},
        {{{"event", ""}, {"handler", 1}}, "event", bad_name},
        {{{"event", "exit requested"}, {"handler", 1}}, "event", bad_name},
        {{{"event", "exit.requested"}, {"handler", 1}}, "event", bad_name},
        {{{"event", "d\xC3\xA9part"}, {"handler", 1}}, "event", bad_name},
        {{{"event", "exit-requested"}}, "handler", "command {} missing required key handler"},
        {{{"event", "exit-requested"}, {"handler", -1}},
         "handler",
         "invalid value: integer `-1`, expected u32"},
        {{{"event", "exit-requested"}, {"handler", 4294967296ULL}},
         "handler",
         "invalid value: integer `4294967296`, expected u32"},
        {{{"event", "exit-requested"}, {"handler", "1"}},
         "handler",
         "invalid type: string \"1\", expected u32"},
    };
    for (const char* command : {"register_listener", "remove_listener"}) {
        for (const auto& [args, key, reason] : cases) {
            SCOPED_TRACE(std::string(command) + " " + args.dump());
            std::string expected_reason = reason;
            // Just the missing-key reasons contain the placeholder; for the others find gives npos
            // and the text is used as it stands.
            if (const auto at = expected_reason.find("{}"); at != std::string::npos) {
                expected_reason.replace(at, 2, command);
            }
            EXPECT_EQ(ask(command, args), command_error("invalid args `" + key + "` for command `" +
                                                        command + "`: " + expected_reason));
        }
    }
    // The rows with a bad handler name a valid event, so a registration made before the handler
    // was checked would show up here.
    EXPECT_TRUE(group_.listeners().listeners("exit-requested").empty());
}

// A registration is the event, the page's label and the callback number together. The listing
// comes back ordered by number and not by time of registration: adding 7, 3, 7 and 4294967295
// lists 3, 7 and 4294967295. The label "main" comes from the fake web view.
TEST_F(AppGroupTest, RegistrationsAreKeptPerEventPageAndCallback) {
    auto main = std::make_shared<bridge::testing::FakeWebview>();
    const auto add = [&](const char* event, std::uint32_t handler) {
        EXPECT_EQ(ask("register_listener", {{"event", event}, {"handler", handler}}, main),
                  CommandResult(json(nullptr)));
    };
    // The answer is null whether or not something was removed, so the table has to be looked at
    // after each call.
    const auto remove = [&](const char* event, std::uint32_t handler,
                            const std::shared_ptr<bridge::WebviewPort>& webview) {
        EXPECT_EQ(ask("remove_listener", {{"event", event}, {"handler", handler}}, webview),
                  CommandResult(json(nullptr)));
    };
    add("exit-requested", 7);
    add("exit-requested", 3);
    add("exit-requested", 7); // twice: still one registration
    add("app://theme_changed", 7);
    add("exit-requested", 4294967295U);
    // Bound once and read again after later commands, so these checks rely on it being the group's
    // live table and not a copy.
    const auto& table = group_.listeners();
    EXPECT_EQ(table.listeners("exit-requested"),
              (std::vector<Listener>{{"main", 3}, {"main", 7}, {"main", 4294967295U}}));
    EXPECT_EQ(table.listeners("app://theme_changed"), (std::vector<Listener>{{"main", 7}}));
    // "exit" is a prefix of a registered name; lookup goes by the whole name.
    EXPECT_TRUE(table.listeners("exit").empty());

    // A call without a page (no web view) owns other registrations than the page's.
    remove("exit-requested", 7, nullptr);
    EXPECT_EQ(table.listeners("exit-requested").size(), 3U);

    // Removing what is not registered is fine and changes nothing.
    remove("exit-requested", 8, main);
    remove("never-registered", 1, main);
    EXPECT_EQ(table.listeners("exit-requested").size(), 3U);

    // Callback 7 is registered for two events. Removing it from one must leave the other in place.
    remove("exit-requested", 7, main);
    EXPECT_EQ(table.listeners("exit-requested"),
              (std::vector<Listener>{{"main", 3}, {"main", 4294967295U}}));
    EXPECT_EQ(table.listeners("app://theme_changed"), (std::vector<Listener>{{"main", 7}}));
}

// Four threads register 5000 callbacks each for one event, while adding and removing others under
// a second event. A lost update would show as a missing number in the first list or a leftover in
// the second.
TEST(AppListenersTable, KeepsEveryRegistrationUnderConcurrentUse) {
    AppListeners table;
    constexpr int threads = 4;
    constexpr std::uint32_t per_thread = 5000;
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop goes on changing it. It gives
        // each worker its own range: worker 2 adds 10000 to 14999, so no two workers register the
        // same callback.
        workers.emplace_back([&table, t] {
            const auto base = static_cast<std::uint32_t>(t) * per_thread;
            for (std::uint32_t i = 0; i < per_thread; ++i) {
                table.add("exit-requested", "main", base + i);
                table.add("scratch", "main", base + i);
                table.remove("scratch", "main", base + i);
                // Ten reads per worker mix listing with the writes. The result is dropped because
                // its contents depend on timing.
                if (i % 500 == 0) {
                    (void)table.listeners("exit-requested");
                }
            }
        });
    }
    // Destroying a jthread joins it, so all workers are done before the table is read. Without
    // this the checks would race with the writers.
    workers.clear();
    const auto kept = table.listeners("exit-requested");
    ASSERT_EQ(kept.size(), threads * per_thread);
    // With 20000 entries in ascending order, entry i must be callback i; a gap or a duplicate
    // would shift the numbers after it.
    for (std::uint32_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].handler, i);
    }
    EXPECT_TRUE(table.listeners("scratch").empty());
}

// "a_b:c/d-E9" covers each permitted kind of character in one name. The last row is a single
// letter outside ASCII, encoded as two bytes.
TEST(EventNames, Validation) {
    const std::pair<const char*, bool> cases[] = {
        {"exit-requested", true},
        {"store://change", true},
        {"a_b:c/d-E9", true},
        {"", false},
        {" ", false},
        {"a b", false},
        {"a.b", false},
        {"a*", false},
        {"\xC3\xA9", false},
    };
    for (const auto& [event, valid] : cases) {
        SCOPED_TRACE(event);
        EXPECT_EQ(is_valid_event_name(event), valid);
    }
}

// An unknown command must leave the responder untouched, so that the caller can still reject it.
// The names are near misses in case, spelling or a trailing space, which shows that matching is
// exact. This goes through call because answer_of would report an unhandled command as a failure.
TEST_F(AppGroupTest, UnknownCommandsAreLeftUnanswered) {
    for (const char* command : {"", "Name", "app_hide", "app_show", "program_version",
                                "shellVersion", "register_listener ", "default_window_icon"}) {
        SCOPED_TRACE(command);
        const auto outcome = testing::call(group_, command, json::object());
        EXPECT_FALSE(outcome.handled);
        EXPECT_EQ(outcome.answers, 0);
        EXPECT_TRUE(outcome.pending);
    }
}

// The name is also the part before the bar in a full command name, as in "plugin:app|version".
TEST(AppGroupFactory, MakesTheAppGroup) {
    const auto group = make_app_group();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->name(), "app");
    EXPECT_FALSE(group->page_script());
}

} // namespace
} // namespace zorvia::shell::groups
