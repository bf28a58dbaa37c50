/*
 * Sends one command to a command group as a local page would and records what came back, with no
 * running application behind it. call reports the raw outcome, including commands left unhandled
 * or pending; answer_of builds on it and demands exactly one answer.
 */
#include "groups_test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace zorvia::shell::groups::testing {

CallOutcome call(bridge::Service& group, std::string_view command, nlohmann::json args,
                 std::shared_ptr<bridge::WebviewPort> webview) {
    // Shared with the responder's sink, which can then still write to it if a group keeps the
    // responder and answers after this function has returned.
    auto outcome = std::make_shared<CallOutcome>();
    bridge::Invocation invocation{
        .name = "plugin:" + std::string(group.name()) + "|" + std::string(command),
        .command = std::string(command),
        .args = std::move(args),
        .origin = acl::CallerOrigin::local("zorvia://localhost/"),
        .grants = {},
        .webview = std::move(webview),
        .responder = bridge::Responder([outcome](std::optional<CommandResult> result) {
            // Counted before looking at the result, so a sink run without one raises the count and
            // leaves the answer empty.
            ++outcome->answers;
            if (result) {
                outcome->answer = std::move(*result);
            }
        }),
    };
    outcome->handled = group.handle(invocation);
    outcome->pending = invocation.responder.pending();
    // Copied before the drop, so whatever the sink does from then on does not alter the reported
    // outcome.
    CallOutcome result = *outcome;
    // The shell rejects calls a group did not handle; here they are just let go.
    invocation.responder.drop();
    return result;
}

CommandResult answer_of(bridge::Service& group, std::string_view command, nlohmann::json args,
                        std::shared_ptr<bridge::WebviewPort> webview) {
    // The checks below are EXPECT and not ASSERT because a fatal assertion needs a function that
    // returns void.
    const CallOutcome outcome = call(group, command, std::move(args), std::move(webview));
    EXPECT_TRUE(outcome.handled) << command;
    EXPECT_EQ(outcome.answers, 1) << command;
    // Returning an error in place of the missing answer avoids reading an empty optional and lets
    // the test go on to its own comparison.
    if (!outcome.answer) {
        ADD_FAILURE() << "no answer to " << command;
        return command_error("no answer");
    }
    return *outcome.answer;
}

} // namespace zorvia::shell::groups::testing

namespace nlohmann {
void PrintTo(const zorvia::CommandResult& result, std::ostream* out) {
    if (result) {
        *out << "answer " << result->dump();
    } else {
        *out << "error \"" << result.error() << '"';
    }
}
} // namespace nlohmann
