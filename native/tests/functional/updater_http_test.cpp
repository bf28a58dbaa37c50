// The updater's HTTP requests against real HTTPS servers under their own host names: the request
// rules, redirects and their credentials, time limits, and network waits that hold no worker.
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/worker_pool.hpp"
#include "feed_fixture.hpp"
#include "harness/forward_proxy.hpp"

namespace zorvia::functional {
namespace {

// Drives the updater's HTTP engine over the network and checks both ends of each exchange. A test
// first registers what the server replies, through answer, redirect or a handler that returns
// std::nullopt for paths it does not own. It then sends requests with fetch, which hands back an
// outcome, or with start, which reports through a callback. The outcome shows what a caller
// learns, a response or an error text, while the requests recorded by the server or by a proxy
// show what was really sent.
class UpdaterHttp : public FeedTest {};

TEST_F(UpdaterHttp, AsksWithTheUpdaterAgentItsHeadersAndNoCompression) {
    answer("/latest.json", R"({"version":"1.0.3"})");
    // The empty X-Empty value is deliberate: libcurl reads a header line with nothing after its
    // colon as an order to leave that header out, so an empty value needs its own form to reach
    // the server.
    const auto outcome = fetch({.url = "https://feed.test/latest.json",
                                .headers = {{"Accept", "application/json"}, {"X-Empty", ""}}});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->head.status, 200);
    EXPECT_EQ(outcome->head.url, "https://feed.test/latest.json");
    // The 19 bytes are the whole JSON text: two braces, nine for the quoted name, one colon and
    // seven for the quoted version.
    EXPECT_EQ(outcome->head.content_length, 19U);
    EXPECT_EQ(outcome->body, R"({"version":"1.0.3"})");
    const auto requests = seen("/latest.json");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_TRUE(requests[0].tls);
    EXPECT_EQ(requests[0].header("user-agent"), "zorvia-updater/1.0.2");
    EXPECT_EQ(requests[0].header("accept"), "application/json");
    EXPECT_TRUE(requests[0].headers.contains("x-empty"));
    EXPECT_FALSE(requests[0].headers.contains("accept-encoding"));
}

TEST_F(UpdaterHttp, CredentialsFollowRedirectsOnlyWhileHostAndPortStay) {
    // The chain changes one thing at a time: /a to /b stays on feed.test, /b to /c changes the
    // host, and /c to /d keeps mirror.test but moves from port 443 to port 80.
    redirect("/a", "/b");
    redirect("/b", "https://mirror.test/c", 301);
    redirect("/c", "http://mirror.test/d", 307);
    answer("/d", "{}");
    const auto outcome = fetch({.url = "https://feed.test/a",
                                .headers = {{"Authorization", "Bearer secret"},
                                            {"Cookie", "session=1"},
                                            {"X-Kept", "yes"}}});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->head.url, "http://mirror.test/d");
    EXPECT_EQ(outcome->body, "{}");
    const auto b = seen("/b");
    const auto c = seen("/c");
    const auto d = seen("/d");
    ASSERT_EQ(b.size(), 1U);
    ASSERT_EQ(c.size(), 1U);
    ASSERT_EQ(d.size(), 1U);
    EXPECT_EQ(b[0].header("authorization"), "Bearer secret"); // same host and port
    EXPECT_EQ(b[0].header("cookie"), "session=1");
    // Credentials must be gone from the first hop to another host and must not come back on the
    // next one, while an ordinary header such as X-Kept travels the whole way.
    for (const auto& later : {c[0], d[0]}) {
        SCOPED_TRACE(later.host + later.target);
        EXPECT_FALSE(later.headers.contains("authorization"));
        EXPECT_FALSE(later.headers.contains("cookie"));
        EXPECT_EQ(later.header("x-kept"), "yes");
    }
    EXPECT_EQ(c[0].host, "mirror.test");
    EXPECT_FALSE(d[0].tls);
}

TEST_F(UpdaterHttp, TheEleventhRedirectIsNotFollowed) {
    // Each /loop/N answers with a redirect to /loop/N+1, so the chain has no end and only the
    // client's own limit can stop it.
    server_->add_handler([](const HttpRequest& request) -> std::optional<HttpResponse> {
        if (!request.path().starts_with("/loop/")) {
            return std::nullopt;
        }
        // Six characters are cut off, the length of "/loop/", so "/loop/10" gives 10 and the reply
        // points to /loop/11.
        const int hop = std::stoi(request.path().substr(6));
        return HttpResponse{
            302, "text/plain", "", {{"Location", "/loop/" + std::to_string(hop + 1)}}};
    });
    const auto outcome = fetch({.url = "https://feed.test/loop/0"});
    ASSERT_FALSE(outcome);
    // Request 0 is the original and redirects 1 to 10 are followed. The reply of /loop/10 is the
    // eleventh redirect, so the error names the URL that sent it and /loop/11 is never asked for.
    EXPECT_EQ(outcome.error(), "error following redirect for url (https://feed.test/loop/10)");
    EXPECT_EQ(seen("/loop/10").size(), 1U);
    EXPECT_TRUE(seen("/loop/11").empty());
}

TEST_F(UpdaterHttp, FailuresNameTheUrlTheyConcern) {
    server_->add_handler([](const HttpRequest& request) -> std::optional<HttpResponse> {
        if (request.path() != "/slow") {
            return std::nullopt;
        }
        // The handler sleeps ten times as long as the 300 ms limit of its case, so a slow machine
        // cannot turn the expected timeout into a success.
        std::this_thread::sleep_for(3s);
        return HttpResponse{200, "application/json", "{}", {}};
    });
    // A time limit, a port, a host name and a proxy each fail with the same wording, which names
    // the URL the caller asked for. In the proxy case that is the target and not the proxy's
    // address. A relative URL is refused with a text of its own that holds no URL.
    const struct {
        updater::HttpRequest request;
        std::string failure;
    } cases[] = {
        {{.url = "https://feed.test/slow", .timeout = 300ms},
         "error sending request for url (https://feed.test/slow)"},
        {{.url = "https://feed.test:9/latest.json"},
         "error sending request for url (https://feed.test:9/latest.json)"},
        {{.url = "https://unknown.test/latest.json"},
         "error sending request for url (https://unknown.test/latest.json)"},
        {{.url = "https://feed.test/latest.json", .proxy = "http://feed.test:9"},
         "error sending request for url (https://feed.test/latest.json)"},
        {{.url = "relative/latest.json"}, "relative URL without a base"},
    };
    for (const auto& [request, failure] : cases) {
        SCOPED_TRACE(request.url);
        const auto outcome = fetch(request);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), failure);
    }
}

// Each proxy variable, in both spellings, through a real forward proxy; the page's proxy above
// them all. The process's own environment holds a proxy the engine must not read by itself.
TEST_F(UpdaterHttp, ProxiesComeFromThePageOrTheEnvironment) {
    answer("/latest.json", "{}");
    ForwardProxy first(3128);
    ForwardProxy second(3129);
    const std::string one = "http://127.0.0.1:3128";
    const std::string two = "http://127.0.0.1:3129";
    // libcurl reads these lower-case variables by itself. If the engine let it, the first case
    // below, which expects a direct connection, would be sent to port 9 instead.
    setenv("https_proxy", "http://127.0.0.1:9", 1);
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    struct Case {
        std::map<std::string, std::string> environment;
        std::optional<std::string> page_proxy;
        std::string url;
        std::string through; // "one", "two" or "" for a direct connection
    };
    const std::string secure = "https://feed.test/latest.json";
    const std::string plain = "http://feed.test/latest.json";
    // The rows fix the precedence: a page proxy beats everything, even NO_PROXY; the upper-case
    // name beats the lower-case one; the variable for the URL's scheme beats ALL_PROXY. HTTP_PROXY
    // has no effect on an https URL, and NO_PROXY may be a comma-separated list.
    const Case cases[] = {
        {{}, std::nullopt, secure, ""},
        {{{"HTTPS_PROXY", one}}, std::nullopt, secure, "one"},
        {{{"https_proxy", one}}, std::nullopt, secure, "one"},
        {{{"HTTPS_PROXY", one}, {"https_proxy", two}}, std::nullopt, secure, "one"},
        {{{"ALL_PROXY", one}}, std::nullopt, secure, "one"},
        {{{"all_proxy", one}}, std::nullopt, plain, "one"},
        {{{"HTTPS_PROXY", one}, {"ALL_PROXY", two}}, std::nullopt, secure, "one"},
        {{{"HTTP_PROXY", one}}, std::nullopt, plain, "one"},
        {{{"http_proxy", one}}, std::nullopt, plain, "one"},
        {{{"HTTP_PROXY", one}}, std::nullopt, secure, ""},
        {{{"HTTPS_PROXY", one}, {"NO_PROXY", "feed.test"}}, std::nullopt, secure, ""},
        {{{"HTTPS_PROXY", one}, {"no_proxy", "other.test,feed.test"}}, std::nullopt, secure, ""},
        {{{"HTTPS_PROXY", one}, {"NO_PROXY", "feed.test"}}, two, secure, "two"},
        {{}, two, plain, "two"},
    };
    for (const auto& [environment, page_proxy, url, through] : cases) {
        std::string described = url + (page_proxy ? " page proxy " + *page_proxy : "");
        for (const auto& [name, value] : environment) {
            described += " " + name + "=" + value;
        }
        SCOPED_TRACE(described);
        // Both proxies serve all the cases and their records keep growing, so each case compares
        // the counts before and after its own request.
        const auto before_one = first.asked().size();
        const auto before_two = second.asked().size();
        // Each case gets a new engine whose lookup sees only that case's map. A missing name
        // yields std::nullopt, as an unset variable would.
        updater::HttpEngine engine([&environment](std::string_view name) {
            const auto found = environment.find(std::string(name));
            return found == environment.end() ? std::nullopt : std::optional(found->second);
        });
        const auto outcome = fetch({.url = url, .proxy = page_proxy}, &engine);
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(outcome->body, "{}");
        const auto asked_one = first.asked().size() - before_one;
        const auto asked_two = second.asked().size() - before_two;
        EXPECT_EQ(asked_one, through == "one" ? 1U : 0U);
        EXPECT_EQ(asked_two, through == "two" ? 1U : 0U);
        if (!through.empty()) {
            const auto asked = (through == "one" ? first : second).asked().back();
            EXPECT_EQ(asked, url == secure ? "CONNECT feed.test:443" : "GET " + url);
        }
    }
    unsetenv("https_proxy");
    unsetenv("http_proxy");
}

// Ten feeds that keep their answers back occupy no worker: the store's work still runs.
TEST_F(UpdaterHttp, RequestsInFlightHoldNoWorkerThread) {
    // The mutex guards held and release, which the server's handlers and the test thread share;
    // the one condition variable signals both changes.
    std::mutex mutex;
    std::condition_variable changed;
    int held = 0;
    bool release = false;
    server_->add_handler([&](const HttpRequest& request) -> std::optional<HttpResponse> {
        if (request.path() != "/held") {
            return std::nullopt;
        }
        std::unique_lock lock(mutex);
        ++held;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return HttpResponse{200, "application/json", "{}", {}};
    });
    // Four workers face ten requests on purpose: if a request kept its worker until the answer
    // came, only four could be held at once and the wait for ten would time out.
    core::WorkerPool workers(4);
    std::atomic<int> answered = 0;
    for (int i = 0; i < 10; ++i) {
        workers.post([&] {
            start({.url = "https://feed.test/held"}, [&](const Outcome& outcome) {
                EXPECT_TRUE(outcome) << outcome.error();
                ++answered;
            });
        });
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return held == 10; }));
    }
    std::promise<void> store_get;
    // A plain task stands for the store's work. It can finish only if some worker is free while
    // all ten answers are still held back.
    workers.post([&] { store_get.set_value(); });
    EXPECT_EQ(store_get.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answered, 0);
    {
        std::lock_guard lock(mutex);
        // The flag is set under the mutex so that no handler can test it, find it false and then
        // miss the notification before it sleeps.
        release = true;
    }
    changed.notify_all();
    // The callbacks arrive some time after the release, so the count is polled for up to 300 times
    // 100 ms, 30 seconds, and the loop ends early at ten.
    for (int i = 0; i < 300 && answered < 10; ++i) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(answered, 10);
}

} // namespace
} // namespace zorvia::functional
