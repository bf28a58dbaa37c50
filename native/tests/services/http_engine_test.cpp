#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "loopback_http_server.hpp"
#include "services/updater/http_engine.hpp"

namespace zorvia::services::updater {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;
using testing::LoopbackReply;
using testing::ok_answer;
using Outcome = std::expected<HttpResponse, std::string>;

constexpr auto patience = 20s; // far above any wait here, for slow sanitizer builds

// No proxy from the machine's environment: every request goes straight to the loopback server.
std::optional<std::string> no_environment(std::string_view /*name*/) {
    return std::nullopt;
}

std::string head_announcing(std::size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n\r\n";
}

// What each request (by the test's number for it) heard, and on which threads.
class Recorder {
public:
    HttpEngine::Handlers handlers(int request) {
        return {.on_head =
                    [this, request](const HttpResponseHead& head) {
                        update([&] {
                            heads_[request] = head.status;
                            threads_.insert(std::this_thread::get_id());
                        });
                    },
                .on_body =
                    [this, request](std::string_view piece) {
                        update([&] {
                            bodies_[request] += piece;
                            threads_.insert(std::this_thread::get_id());
                        });
                    },
                .on_done =
                    [this, request](Outcome outcome) {
                        update([&] {
                            done_[request].push_back(std::move(outcome));
                            threads_.insert(std::this_thread::get_id());
                        });
                    }};
    }

    bool wait_for_heads(std::size_t count) {
        return wait([&] { return heads_.size() >= count; });
    }
    bool wait_for_done(int request) {
        return wait([&] { return done_.contains(request); });
    }
    bool wait_for_all_done(std::size_t count) {
        return wait([&] { return done_.size() >= count; });
    }

    std::map<int, std::vector<Outcome>> done() const { return locked(done_); }
    std::map<int, long> heads() const { return locked(heads_); }
    std::map<int, std::string> bodies() const { return locked(bodies_); }
    std::set<std::thread::id> threads() const { return locked(threads_); }

private:
    template <typename Change>
    void update(Change change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    template <typename Condition>
    bool wait(Condition condition) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, condition);
    }
    template <typename T>
    T locked(const T& value) const {
        std::lock_guard lock(mutex_);
        return value;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, long> heads_;
    std::map<int, std::string> bodies_;
    std::map<int, std::vector<Outcome>> done_;
    std::set<std::thread::id> threads_;
};

HttpRequest get(std::string url, std::optional<std::chrono::milliseconds> timeout = {}) {
    return {.url = std::move(url),
            .headers = {},
            .timeout = timeout,
            .proxy = {},
            .user_agent = "zorvia-test"};
}

// "/held..." sends its head and the first half of the body, then waits for release();
// "/silent" reads the request and never answers; anything else is answered at once with its own
// target as the body.
LoopbackReply route(std::string_view target) {
    if (target.starts_with("/held")) {
        const std::string body = "held:" + std::string(target);
        const auto half = body.size() / 2;
        return {head_announcing(body.size()) + body.substr(0, half), body.substr(half)};
    }
    if (target == "/silent") {
        return {"", ""};
    }
    return {ok_answer(target), std::nullopt};
}

class HttpEngineThreads : public ::testing::Test {
protected:
    // The server outlives the engine, so no request fails because the server went first.
    LoopbackHttpServer server_{route};
    Recorder recorder_;
    std::unique_ptr<HttpEngine> engine_ = std::make_unique<HttpEngine>(no_environment);
};

TEST_F(HttpEngineThreads, AHeldAnswerDelaysNoOtherRequest) {
    engine_->start(get(server_.url("/held")), recorder_.handlers(1));
    ASSERT_TRUE(recorder_.wait_for_heads(1));

    engine_->start(get(server_.url("/quick")), recorder_.handlers(2));
    ASSERT_TRUE(recorder_.wait_for_done(2)) << "a request waited for one held by the server";
    EXPECT_FALSE(recorder_.done().contains(1));

    server_.release();
    ASSERT_TRUE(recorder_.wait_for_done(1));
    const auto done = recorder_.done();
    ASSERT_EQ(done.at(1).size(), 1U);
    ASSERT_TRUE(done.at(1)[0].has_value()) << done.at(1)[0].error();
    EXPECT_EQ(done.at(1)[0]->head.status, 200);
    // The body went piece by piece to the body handler, in order and whole.
    EXPECT_EQ(recorder_.bodies().at(1), "held:/held");
    EXPECT_EQ(done.at(1)[0]->body, "");
    ASSERT_TRUE(done.at(2)[0].has_value()) << done.at(2)[0].error();
    EXPECT_EQ(recorder_.bodies().at(2), "/quick");
}

// Every request is in flight at once, none waiting for another's answer, and all of them are
// handled on one network thread that is not the caller's.
TEST_F(HttpEngineThreads, ManyRequestsWaitTogetherOnOneNetworkThread) {
    constexpr int count = 24;
    for (int i = 0; i < count; ++i) {
        engine_->start(get(server_.url("/held?" + std::to_string(i))), recorder_.handlers(i));
    }
    ASSERT_TRUE(recorder_.wait_for_heads(count))
        << recorder_.heads().size() << " of " << count << " answers began before any ended";
    EXPECT_TRUE(recorder_.done().empty());

    server_.release();
    ASSERT_TRUE(recorder_.wait_for_all_done(count));
    const auto done = recorder_.done();
    const auto bodies = recorder_.bodies();
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(done.at(i).size(), 1U) << "each request ends exactly once";
        ASSERT_TRUE(done.at(i)[0].has_value()) << done.at(i)[0].error();
        EXPECT_EQ(bodies.at(i), "held:/held?" + std::to_string(i));
    }
    const auto threads = recorder_.threads();
    ASSERT_EQ(threads.size(), 1U);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

// A request's time limit ends it wherever it stands, and the engine serves the next request.
TEST_F(HttpEngineThreads, TimeLimitEndsAStalledRequestAndOthersGoOn) {
    struct Case {
        std::string target;
        std::string failure;
        bool head_seen;
    };
    const Case cases[] = {
        {"/silent", "error sending request", false},
        {"/held-forever", "request or response body error", true},
    };
    int request = 0;
    for (const auto& [target, failure, head_seen] : cases) {
        SCOPED_TRACE(target);
        ++request;
        const auto url = server_.url(target);
        engine_->start(get(url, 300ms), recorder_.handlers(request));
        ASSERT_TRUE(recorder_.wait_for_done(request));
        const auto outcome = recorder_.done().at(request);
        ASSERT_EQ(outcome.size(), 1U);
        ASSERT_FALSE(outcome[0].has_value());
        EXPECT_EQ(outcome[0].error(), failure + " for url (" + url + ")");
        EXPECT_EQ(recorder_.heads().contains(request), head_seen);
        if (head_seen) {
            const std::string body = "held:" + target;
            EXPECT_EQ(recorder_.bodies().at(request), body.substr(0, body.size() / 2));
        }
    }
    engine_->start(get(server_.url("/after")), recorder_.handlers(++request));
    ASSERT_TRUE(recorder_.wait_for_done(request));
    EXPECT_TRUE(recorder_.done().at(request)[0].has_value());
}

// Shutting down while answers are on their way and requests are still queued: the engine stops
// without waiting for the network, and the dropped requests' handlers are never called.
TEST_F(HttpEngineThreads, DestroyingTheEngineDropsRequestsInFlightAndQueued) {
    engine_->start(get(server_.url("/held-a")), recorder_.handlers(1));
    engine_->start(get(server_.url("/silent")), recorder_.handlers(2));
    ASSERT_TRUE(recorder_.wait_for_heads(1));
    ASSERT_TRUE(server_.wait_for_requests(2, patience));
    for (int i = 3; i < 10; ++i) {
        engine_->start(get(server_.url("/held-b" + std::to_string(i))), recorder_.handlers(i));
    }
    engine_.reset();

    const auto done = recorder_.done();
    EXPECT_FALSE(done.contains(1));
    EXPECT_FALSE(done.contains(2));
    // The later ones may have begun, but none can have ended: the server still holds them.
    EXPECT_TRUE(done.empty());
    server_.release();
    EXPECT_TRUE(recorder_.done().empty());
}

} // namespace
} // namespace zorvia::services::updater
