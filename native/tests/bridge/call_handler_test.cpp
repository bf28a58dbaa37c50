/*
 * Sends frames through a CallHandler with a real dispatcher and worker pool, while the gate,
 * service and webview are simple test versions. A frame has to pass the key check, then the JSON
 * parsing, then the gate, before the service or the router answers it. The tests look at the
 * answer, or its absence, through CapturedAnswer and at the diagnostics the fixture collects. The
 * last test checks on its own how a service command name is split.
 */
#include <set>

#include <gtest/gtest.h>

#include "bridge/call_handler.hpp"
#include "bridge_test_support.hpp"
#include "core/worker_pool.hpp"

namespace zorvia::bridge {
namespace {

using nlohmann::json;
using testing::CapturedAnswer;

// The key a frame must carry. Its last character is not "0", which the forged key made further
// down relies on.
constexpr std::string_view key = "0123456789abcdef0123456789abcdef";

// Admits exactly the listed commands, for every origin.
class ListGate final : public acl::AccessGate {
public:
    explicit ListGate(std::set<std::string, std::less<>> admitted)
        : admitted_(std::move(admitted)) {}
    acl::CallerOrigin classify(std::string_view url) const override {
        return url.starts_with("zorvia://localhost") ? acl::CallerOrigin::local(std::string(url))
                                                     : acl::CallerOrigin::remote(std::string(url));
    }
    acl::AccessVerdict resolve(std::string_view command, std::string_view, std::string_view,
                               const acl::CallerOrigin&) const override {
        // Labels and origin play no part, so a remote caller is admitted too. That lets a test see
        // which origin reaches the service.
        return {.admitted = admitted_.contains(command), .grants = {}};
    }

protected:
    std::expected<ErasedLists, std::string>
    converted_service_scope(std::string_view, std::type_index,
                            const ErasedConversion&) const override {
        return std::unexpected(std::string("no scopes here"));
    }
    std::expected<std::vector<ErasedLists>, std::string>
    converted_command_scopes(std::span<const acl::GrantEntry* const>, std::type_index,
                             const ErasedConversion&) const override {
        return std::vector<ErasedLists>{};
    }

private:
    std::set<std::string, std::less<>> admitted_;
};

// A service that answers "echo" with its arguments and the origin it saw.
class EchoService final : public bridge::Service {
public:
    std::string_view name() const override { return "store"; }
    std::expected<void, std::string> setup(const json*, bridge::ServiceHost&) override {
        return {};
    }
    // Returning false says the command is unknown here, and the caller then gets "Command missing
    // not found" for "missing".
    bool handle(Invocation& call) override {
        if (call.command != "echo") {
            return false;
        }
        // Sends back what arrived, so that a test can check arguments and origin from the answer
        // alone.
        call.responder.respond(json{{"args", call.args}, {"local", call.origin.is_local()}});
        return true;
    }
};

class CallHandlerTest : public ::testing::Test {
protected:
    // Two of the admitted commands have nothing behind them: the store service does not know
    // "missing", and no sql service is registered. They are on the list so that the errors after
    // the gate can be reached.
    CallHandlerTest()
        : gate_({"plugin:store|echo", "plugin:store|missing", "plugin:sql|load"}),
          dispatcher_(workers_),
          handler_(std::string(key), gate_, dispatcher_,
                   [this](std::string_view line) { diagnostics_.emplace_back(line); }) {
        dispatcher_.register_service(std::make_unique<EchoService>());
        // The router takes names outside the services. It knows only "ping"; false leads to the
        // "not found" answer.
        dispatcher_.set_router([](Invocation& call) {
            if (call.name != "ping") {
                return false;
            }
            call.responder.respond("pong");
            return true;
        });
    }

    struct Frame {
        std::string key;
        std::string url;
        std::string call;
    };
    // Sends one frame and blocks until it is answered or dropped; nullopt means dropped. The
    // promise is shared with the responder, so it stays valid even if wait() gives up first.
    std::optional<CommandResult> call(Frame frame) {
        CapturedAnswer answer;
        handler_.handle({std::move(frame.key), std::move(frame.url), std::move(frame.call),
                         webview_, answer.responder()});
        return answer.wait();
    } // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks): it loses the responder's std::function
    // The key and URL travel beside the call text and not in it, so a test can forge one and leave
    // the rest valid.
    static Frame frame(std::string_view cmd, const json& args = json::object(),
                       std::string_view url = "zorvia://localhost/",
                       std::string_view with_key = key) {
        return {std::string(with_key), std::string(url),
                json{{"id", 7}, {"cmd", cmd}, {"args", args}}.dump()};
    }

    // Members are built in this order: the dispatcher needs the pool, and the handler needs the
    // gate and the dispatcher. They are destroyed in reverse, so the handler is gone before the
    // diagnostics_ that its callback writes to.
    core::WorkerPool workers_{2};
    ListGate gate_;
    Dispatcher dispatcher_;
    std::vector<std::string> diagnostics_;
    CallHandler handler_;
    std::shared_ptr<testing::FakeWebview> webview_ = std::make_shared<testing::FakeWebview>();
};

TEST_F(CallHandlerTest, AnswersEachCaseWithItsExactText) {
    struct Case {
        std::string cmd;
        CommandResult expected;
    };
    // The gate comes before the lookup: "plugin:store|get" is refused by the ACL, while
    // "plugin:sql|load" gets past it and fails because there is no such service. Names are
    // case-sensitive, as "Ping" and "plugin:Store|echo" show.
    const Case cases[] = {
        {"ping", json("pong")},
        {"Ping", command_error("Command Ping not found")},
        {"greet", command_error("Command greet not found")},
        {"plugin:store|get", command_error("Command plugin:store|get not allowed by ACL")},
        {"plugin:store", command_error("Command plugin:store not allowed by ACL")},
        {"plugin:Store|echo", command_error("Command plugin:Store|echo not allowed by ACL")},
        {"plugin:sql|load", command_error("plugin sql not found")},
        {"plugin:store|missing", command_error("Command missing not found")},
    };
    for (const auto& [cmd, expected] : cases) {
        SCOPED_TRACE(cmd);
        auto answer = call(frame(cmd));
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, expected);
    }
    // A refused or unknown command is reported to the page only; it writes no diagnostic.
    EXPECT_TRUE(diagnostics_.empty());
}

TEST_F(CallHandlerTest, AdmittedCallReachesItsServiceWithArgumentsAndOrigin) {
    const json args = {{"a", 1}, {"nested", {{"b", "c"}}}};
    auto local = call(frame("plugin:store|echo", args));
    // The first test rules out a dropped call, the second an error answer.
    ASSERT_TRUE(local && *local);
    EXPECT_EQ((**local)["args"], args);
    EXPECT_EQ((**local)["local"], true);

    auto remote = call(frame("plugin:store|echo", args, "https://demo.zorvia.quarnelis.com/"));
    ASSERT_TRUE(remote && *remote);
    EXPECT_EQ((**remote)["local"], false);
}

TEST_F(CallHandlerTest, WrongKeyIsDroppedWithOneDiagnosticThatNeverShowsTheKey) {
    EXPECT_FALSE(call(frame("ping", {}, "zorvia://localhost/", "guessed-key")).has_value());
    ASSERT_EQ(diagnostics_.size(), 1U);
    // The diagnostic quotes the key that was received, not the one that was expected.
    EXPECT_NE(diagnostics_[0].find("guessed-key"), std::string::npos);
    EXPECT_EQ(diagnostics_[0].find(key), std::string::npos);

    // A key that differs only in its last character, one character short, and none at all.
    const std::string near = std::string(key.substr(0, key.size() - 1)) + "0";
    for (const std::string& forged : {near, std::string(key.substr(1)), std::string()}) {
        SCOPED_TRACE(forged);
        EXPECT_FALSE(call(frame("ping", {}, "zorvia://localhost/", forged)).has_value());
    }
    // One from the first call and one for each of the three forged keys.
    EXPECT_EQ(diagnostics_.size(), 4U);
}

TEST_F(CallHandlerTest, TheCallTextCannotStandInForTheKeyOrTheUrl) {
    // The origin is the location the bridge world reported, not one the call text names.
    const std::string call_text = R"({"id":1,"cmd":"plugin:store|echo","args":{},)"
                                  R"("url":"zorvia://localhost/","key":"x"})";
    // The frame's URL is remote while the call text claims a local one, so "local" must come out
    // false.
    auto answer = call({std::string(key), "https://demo.zorvia.quarnelis.com/", call_text});
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((**answer)["local"], false);
}

TEST_F(CallHandlerTest, MalformedCallsAreAnsweredWithWhatIsWrong) {
    struct Case {
        std::string call_text;
        std::string error_start;
    };
    // Only the start of each message is compared, because the rest may hold details from the JSON
    // parser. The 600 nested brackets are valid JSON and are refused for their depth alone.
    const Case cases[] = {
        {"", "invalid bridge call: JSON"},
        {"{\"cmd\":", "invalid bridge call: JSON"},
        {"[]", "invalid bridge call: `cmd` must be a string"},
        {"\"text\"", "invalid bridge call: `cmd` must be a string"},
        {"{\"cmd\":42}", "invalid bridge call: `cmd` must be a string"},
        {"{\"args\":{}}", "invalid bridge call: `cmd` must be a string"},
        {std::string(1, '\0'), "invalid bridge call: JSON"},
        {std::string(600, '[') + std::string(600, ']'), "invalid bridge call: JSON nested deeper"},
        {"{\"cmd\":\"ping\"} trailing", "invalid bridge call: JSON"},
    };
    for (const auto& [call_text, error_start] : cases) {
        // Shortened because the nested case is 1200 characters long.
        SCOPED_TRACE(call_text.substr(0, 40));
        auto answer = call({std::string(key), "zorvia://localhost/", call_text});
        ASSERT_TRUE(answer);
        // The key is right in these frames, so the page gets an error answer instead of a silent
        // drop.
        ASSERT_FALSE(*answer);
        EXPECT_TRUE(answer->error().starts_with(error_start)) << answer->error();
    }
    // Diagnostics quote page text safely: one line, no raw control characters.
    EXPECT_FALSE(call(frame("ping", {}, "zorvia://localhost/", "tab\there")).has_value());
    // A wrong key with a tab in it is used because the rejected key is quoted in the diagnostic.
    EXPECT_EQ(diagnostics_.back().find('\t'), std::string::npos);
}

TEST_F(CallHandlerTest, ManyConcurrentCallsAreEachAnsweredOnce) {
    std::vector<CapturedAnswer> answers(500);
    // All 500 calls are handed over before the first answer is awaited, so they queue up for the
    // two workers.
    for (std::size_t i = 0; i < answers.size(); ++i) {
        auto [frame_key, url, call_text] = frame("plugin:store|echo", {{"i", i}});
        handler_.handle({std::move(frame_key), std::move(url), std::move(call_text), webview_,
                         answers[i].responder()});
    }
    for (std::size_t i = 0; i < answers.size(); ++i) {
        auto answer = answers[i].wait();
        ASSERT_TRUE(answer && *answer);
        // The index sent must come back in the same slot, which shows that answers are not swapped
        // between calls.
        EXPECT_EQ((**answer)["args"]["i"], i);
    }
}

TEST(ServiceCommandName, SplitsAtTheFirstBarAndStopsAtASecond) {
    struct Case {
        std::string_view name, service, command;
    };
    // The "plugin:" prefix is dropped. "plugin:a|b|c" gives "a" and "b", and the "c" is lost;
    // without a bar the command is empty.
    for (const auto& [name, service, command] : {
             Case{"plugin:store|get", "store", "get"},
             Case{"plugin:store", "store", ""},
             Case{"plugin:store|", "store", ""},
             Case{"plugin:a|b|c", "a", "b"},
             Case{"plugin:|x", "", "x"},
         }) {
        SCOPED_TRACE(name);
        const auto split = split_service_command(name);
        EXPECT_EQ(split.service, service);
        EXPECT_EQ(split.command, command);
    }
}

} // namespace
} // namespace zorvia::bridge
