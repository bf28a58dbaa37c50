// Update checks against a real release feed: endpoints tried in order, what ends a check at once,
// what moves it on, and which failure the page is told.
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/worker_pool.hpp"
#include "feed_fixture.hpp"
#include "services/updater/update_check.hpp"

namespace zorvia::functional {
namespace {

using updater::CheckOutcome;

// The checks run as version 1.0.2, so 1.0.3 counts as an update. The two platforms have different
// URLs, which lets a test tell which entry was chosen.
constexpr const char* newer = R"({"version": "1.0.3", "notes": "n",
    "platforms": {"linux-x86_64": {"url": "https://feed.test/new.tar.gz", "signature": "s"},
                  "linux-aarch64": {"url": "https://feed.test/arm.tar.gz", "signature": "s"}}})";
// Here the URL and signature sit at the top level instead of under `platforms`, and the leading
// "v" is dropped: the check reports "1.1.0".
constexpr const char* flat = R"({"version": "v1.1.0", "url": "https://feed.test/flat.tar.gz",
    "signature": "s"})";
constexpr const char* same =
    R"({"version": "1.0.2", "url": "https://feed.test/x", "signature": "s"})";
constexpr const char* older =
    R"({"version": "1.0.1", "url": "https://feed.test/old", "signature": "s"})";
// Its version is older than 1.0.2, yet the expected outcome is the missing platform's error rather
// than "null", so the platform lookup comes before the verdict on the version.
constexpr const char* elsewhere = R"({"version": "1.0.1",
    "platforms": {"darwin-aarch64": {"url": "https://feed.test/mac", "signature": "s"}}})";
constexpr const char* no_version = R"({"url": "https://feed.test/x", "signature": "s"})";

// Tests register answers by path, and `check` runs one whole update check against them, blocking
// the test thread until its result arrives from the pool.
class UpdateCheck : public FeedTest {
protected:
    void SetUp() override {
        FeedTest::SetUp();
        answer("/newer", newer);
        answer("/flat", flat);
        answer("/same", same);
        answer("/older", older);
        answer("/elsewhere", elsewhere);
        answer("/no-version", no_version);
        answer("/not-json", "<html>not json</html>");
        answer("/missing", "gone", 404);
        answer("/empty", "", 204);
        // The path that the placeholder endpoint in the scenarios must expand to, with target
        // linux, arch x86_64, version 1.0.2 and bundle type app. That endpoint writes some braces
        // as %7B and %7D, so both spellings have to be replaced.
        answer("/linux/x86_64/1.0.2/app", newer);
    }

    // The outcome has three states: an error text, an empty optional when there is no update, or
    // the update found.
    CheckOutcome check(const std::vector<std::string>& paths, updater::CheckOptions options = {}) {
        updater::CheckSetup setup{.endpoints = {},
                                  .current_version = *core::SemVer::parse("1.0.2"),
                                  .target = {"linux", "x86_64", "app"},
                                  .user_agent = "zorvia-updater/1.0.2"};
        for (const auto& path : paths) {
            // An endpoint on a port where nothing listens stands for an unreachable feed.
            setup.endpoints.push_back(path == "unreachable" ? "https://feed.test:9/latest.json"
                                                            : "https://feed.test" + path);
        }
        // The promise turns the callback into a value the test can wait for. The callback may run
        // only once, since setting a promise twice throws.
        std::promise<CheckOutcome> done;
        auto outcome = done.get_future();
        updater::run_update_check(
            setup, std::move(options), engine_, [this](auto task) { workers_.post(task); },
            [&done](CheckOutcome result) { done.set_value(std::move(result)); });
        if (outcome.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << "the check never ended";
            return std::unexpected("(never ended)");
        }
        return outcome.get();
    }

    core::WorkerPool workers_{4};
};

struct Scenario {
    std::vector<std::string> endpoints;
    std::string expected; // a version, "null", or the failure text
    std::vector<std::string> not_asked = {};
};

TEST_F(UpdateCheck, EndpointsAreAskedInOrderUntilOneAnswers) {
    const std::string unreachable_error =
        "error sending request for url (https://feed.test:9/latest.json)";
    // An unreachable feed, a 404 or a missing version moves the check on, while a 204 or a body
    // that is not JSON ends it. When no endpoint succeeds, a 404 does not replace an earlier
    // error, but a missing version replaces the connection error.
    const Scenario scenarios[] = {
        {{"/newer"}, "1.0.3"},
        {{"/flat"}, "1.1.0"},
        {{"unreachable", "/empty", "/newer"}, "null", {"/newer"}},
        {{"unreachable", "/newer"}, "1.0.3"},
        {{"unreachable", "/missing"}, unreachable_error},
        {{"/missing", "/missing"}, "Could not fetch a valid release JSON from the remote"},
        {{"/not-json", "/newer"}, "error decoding response body", {"/newer"}},
        {{"/no-version", "/newer"}, "1.0.3"},
        {{"/newer", "/no-version"}, "1.0.3", {"/no-version"}},
        {{"/no-version", "/missing"}, "missing field `version`"},
        {{"unreachable", "/no-version"}, "missing field `version`"},
        {{"/same"}, "null"},
        {{"/older"}, "null"},
        {{"/elsewhere"},
         R"(None of the fallback platforms `["linux-x86_64-app", "linux-x86_64"]` were found in the response `platforms` object)"},
        {{"/%7B%7Btarget%7D%7D/{{arch}}/{{current_version}}/%7B%7Bbundle_type%7D%7D"}, "1.0.3"},
        {{}, "Updater does not have any endpoints set."},
    };
    for (const auto& [endpoints, expected, not_asked] : scenarios) {
        std::string described;
        for (const auto& endpoint : endpoints) {
            described += endpoint + " ";
        }
        SCOPED_TRACE(described);
        // The server's request list grows across scenarios, so only entries from this index on
        // belong to the current one. Without it, the first row's request for /newer would fail
        // later rows that forbid that path.
        const auto before = server_->requests().size();
        const auto outcome = check(endpoints);
        if (!outcome) {
            EXPECT_EQ(outcome.error(), expected);
        } else if (!*outcome) {
            EXPECT_EQ("null", expected);
        } else {
            EXPECT_EQ((*outcome)->manifest.version.to_string(), expected);
            EXPECT_TRUE((*outcome)->entry.url.starts_with("https://feed.test/"));
        }
        const auto requests = server_->requests();
        for (std::size_t i = before; i < requests.size(); ++i) {
            for (const auto& path : not_asked) {
                EXPECT_NE(requests[i].path(), path) << "asked after the check had its answer";
            }
        }
    }
}

TEST_F(UpdateCheck, HostileFeedAnswersGetTheirTextsAndNothingWorse) {
    // 50 << 20 is 52,428,800 bytes of notes. Comparing the size afterwards shows that nothing was
    // cut off.
    const std::string long_notes(50U << 20U, 'n');
    answer("/huge", R"({"version": "1.0.3", "notes": ")" + long_notes +
                        R"(", "url": "https://feed.test/x", "signature": "s"})");
    // The brackets balance, so this is well-formed JSON, and only its depth of 100,000 arrays gets
    // it refused.
    answer("/deep", std::string(100'000, '[') + std::string(100'000, ']'));
    // The lone byte E9 is an accented e in Latin-1 but is not valid UTF-8 before a quote.
    answer("/latin1", "{\"version\": \"1.0.3\", \"notes\": \"caf\xE9\", "
                      "\"url\": \"https://feed.test/x\", \"signature\": \"s\"}");
    // The NUL is appended as a char because a C string would end there. The object before it
    // parses by itself, so the refusal comes from what follows.
    answer("/nul", std::string(R"({"version": "1.0.3"})") + '\0' + "trailing");

    const auto huge = check({"/huge"});
    ASSERT_TRUE(huge && *huge) << (huge ? "no update" : huge.error());
    EXPECT_EQ((*huge)->manifest.notes->size(), long_notes.size());
    for (const char* path : {"/deep", "/latin1", "/nul"}) {
        // The good feed comes second, so a check that wrongly moved on would find 1.0.3 and fail
        // the assertion below.
        const auto refused = check({path, "/newer"});
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error(), "error decoding response body") << path;
    }
}

TEST_F(UpdateCheck, PageOptionsReachTheFeedAndTheDecision) {
    updater::CheckOptions page;
    page.headers = {{"accept", "application/vnd.feed+json"}, {"X-School", "demo"}};
    auto outcome = check({"/newer"}, page);
    ASSERT_TRUE(outcome && *outcome) << (outcome ? "no update" : outcome.error());
    const auto asked = seen("/newer");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().header("accept"), "application/vnd.feed+json");
    EXPECT_EQ(asked.back().header("x-school"), "demo");

    updater::CheckOptions downgrade;
    // The same feed gives "null" in the scenarios above, as 1.0.1 is below 1.0.2.
    downgrade.allow_downgrades = true;
    outcome = check({"/older"}, downgrade);
    ASSERT_TRUE(outcome && *outcome) << (outcome ? "no update" : outcome.error());
    EXPECT_EQ((*outcome)->entry.url, "https://feed.test/old");

    updater::CheckOptions arm;
    arm.target = "linux-aarch64";
    outcome = check({"/newer"}, arm);
    ASSERT_TRUE(outcome && *outcome) << (outcome ? "no update" : outcome.error());
    EXPECT_EQ((*outcome)->entry.url, "https://feed.test/arm.tar.gz");

    updater::CheckOptions unknown;
    // A target set by the page is looked up under that name alone, so the error names `foo` and
    // not the list of fallback platforms.
    unknown.target = "foo";
    outcome = check({"/newer"}, unknown);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(),
              "the platform `foo` was not found in the response `platforms` object");

    server_->add_handler([](const HttpRequest& request) -> std::optional<HttpResponse> {
        if (request.path() != "/slow") {
            return std::nullopt;
        }
        // Ten times the 200 ms timeout set below, so the check gives up well before this answer.
        // The page is told the same kind of text as for an unreachable feed.
        std::this_thread::sleep_for(2s);
        return HttpResponse{200, "application/json", newer, {}};
    });
    updater::CheckOptions slow;
    slow.timeout = std::chrono::milliseconds(200);
    outcome = check({"/slow"}, slow);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "error sending request for url (https://feed.test/slow)");
}

} // namespace
} // namespace zorvia::functional
