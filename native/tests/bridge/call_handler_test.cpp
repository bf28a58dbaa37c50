#include <set>

#include <gtest/gtest.h>

#include "bridge/call_handler.hpp"
#include "bridge_test_support.hpp"
#include "core/worker_pool.hpp"

namespace zorvia::bridge {
namespace {

using nlohmann::json;
using testing::CapturedAnswer;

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
class EchoService final : public services::Service {
public:
    std::string_view name() const override { return "store"; }
    std::expected<void, std::string> setup(const json*, services::ServiceHost&) override {
        return {};
    }
    bool handle(Invocation& call) override {
        if (call.command != "echo") {
            return false;
        }
        call.responder.respond(json{{"args", call.args}, {"local", call.origin.is_local()}});
        return true;
    }
};

class CallHandlerTest : public ::testing::Test {
protected:
    CallHandlerTest()
        : gate_({"plugin:store|echo", "plugin:store|missing", "plugin:sql|load"}),
          dispatcher_(workers_),
          handler_(std::string(key), gate_, dispatcher_,
                   [this](std::string_view line) { diagnostics_.emplace_back(line); }) {
        dispatcher_.register_service(std::make_unique<EchoService>());
        dispatcher_.set_router([](Invocation& call) {
            if (call.name != "ping") {
                return false;
            }
            call.responder.respond("pong");
            return true;
        });
    }

    std::optional<CommandResult> call(const json& frame) { return call_raw(frame.dump()); }
    std::optional<CommandResult> call_raw(std::string frame) {
        CapturedAnswer answer;
        handler_.handle({std::move(frame), webview_, answer.responder()});
        return answer.wait();
    }
    static json frame(std::string cmd, json args = json::object(),
                      std::string url = "zorvia://localhost/") {
        return {{"key", key}, {"url", url}, {"cmd", cmd}, {"args", args}};
    }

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
    EXPECT_TRUE(diagnostics_.empty());
}

TEST_F(CallHandlerTest, AdmittedCallReachesItsServiceWithArgumentsAndOrigin) {
    const json args = {{"a", 1}, {"nested", {{"b", "c"}}}};
    auto local = call(frame("plugin:store|echo", args));
    ASSERT_TRUE(local && *local);
    EXPECT_EQ((**local)["args"], args);
    EXPECT_EQ((**local)["local"], true);

    auto remote = call(frame("plugin:store|echo", args, "https://demo.zorvia.quarnelis.com/"));
    ASSERT_TRUE(remote && *remote);
    EXPECT_EQ((**remote)["local"], false);
}

TEST_F(CallHandlerTest, WrongKeyIsDroppedWithOneDiagnosticThatNeverShowsTheKey) {
    json forged = frame("ping");
    forged["key"] = "guessed-key";
    EXPECT_FALSE(call(forged).has_value());
    ASSERT_EQ(diagnostics_.size(), 1U);
    EXPECT_NE(diagnostics_[0].find("guessed-key"), std::string::npos);
    EXPECT_EQ(diagnostics_[0].find(key), std::string::npos);

    // A key that differs only in its last character, a missing key and a non-string key.
    json near = frame("ping");
    near["key"] = std::string(key.substr(0, key.size() - 1)) + "0";
    EXPECT_FALSE(call(near).has_value());
    json missing = frame("ping");
    missing.erase("key");
    EXPECT_FALSE(call(missing).has_value());
    json number = frame("ping");
    number["key"] = 5;
    EXPECT_FALSE(call(number).has_value());
    EXPECT_EQ(diagnostics_.size(), 4U);
}

TEST_F(CallHandlerTest, MalformedFramesNeverCrash) {
    for (const std::string& raw : std::vector<std::string>{"", "not json", "[]", "\"text\"",
                                                           "{\"key\":", std::string(1, '\0')}) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(call_raw(raw).has_value());
    }
    // With the right key, malformed fields are answered.
    json bad = frame("ping");
    bad["cmd"] = 42;
    auto answer = call(bad);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    // Diagnostics quote page text safely: one line, no raw control characters.
    json forged = frame("ping");
    forged["key"] = "line\nbreak";
    EXPECT_FALSE(call(forged).has_value());
    EXPECT_EQ(diagnostics_.back().find('\n'), std::string::npos);
}

TEST_F(CallHandlerTest, ManyConcurrentCallsAreEachAnsweredOnce) {
    std::vector<CapturedAnswer> answers(500);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        handler_.handle(
            {frame("plugin:store|echo", {{"i", i}}).dump(), webview_, answers[i].responder()});
    }
    for (std::size_t i = 0; i < answers.size(); ++i) {
        auto answer = answers[i].wait();
        ASSERT_TRUE(answer && *answer);
        EXPECT_EQ((**answer)["args"]["i"], i);
    }
}

TEST(ServiceCommandName, SplitsAtTheFirstBarAndStopsAtASecond) {
    struct Case {
        std::string_view name, service, command;
    };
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
