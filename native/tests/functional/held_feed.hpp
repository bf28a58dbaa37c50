#pragma once

// Release feed requests that hang on purpose: a request of the "held" case (its X-Case header)
// waits until a page asks for the release. "/__held" answers once `count` requests are held
// (504 after a minute), "/__release" lets them all go.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "harness/test_server.hpp"

namespace zorvia::functional {

class HeldFeed {
public:
    // `asks_feed` tells feed requests; `answer` is what a held request gets once released.
    HeldFeed(int count, std::function<bool(const HttpRequest&)> asks_feed, HttpResponse answer)
        : count_(count), asks_feed_(std::move(asks_feed)), answer_(std::move(answer)) {}

    TestServer::Handler handler() {
        return [this](const HttpRequest& request) -> std::optional<HttpResponse> {
            std::unique_lock lock(mutex_);
            if (asks_feed_(request) && request.header("x-case") == "held") {
                ++held_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
                ++answered_;
                changed_.notify_all();
                return answer_;
            }
            if (request.path() == "/__held") {
                const bool all = changed_.wait_for(lock, std::chrono::minutes(1),
                                                   [this] { return held_ == count_; });
                return HttpResponse{all ? 200 : 504, "text/plain", std::to_string(held_), {}};
            }
            if (request.path() == "/__release") {
                released_ = true;
                changed_.notify_all();
                return HttpResponse{200, "text/plain", "released", {}};
            }
            return std::nullopt;
        };
    }

    // Lets every held request go; call before the server stops, so that none hangs.
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

    // Whether all `count` held requests were answered within `timeout`.
    bool wait_until_answered(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return answered_ == count_; });
    }

private:
    const int count_;
    std::function<bool(const HttpRequest&)> asks_feed_;
    HttpResponse answer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    int answered_ = 0;
    bool released_ = false;
};

} // namespace zorvia::functional
