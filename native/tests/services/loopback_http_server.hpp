#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zorvia::services::updater::testing {

// What the server sends for one request: `first` at once; then, when `rest` is set, it holds the
// connection until release() (or until it closes) and sends `rest`. The connection closes after.
struct LoopbackReply {
    std::string first;
    std::optional<std::string> rest;
};

// A plain HTTP/1.1 server on 127.0.0.1 with a thread per connection, so that one held answer never
// delays another.
class LoopbackHttpServer {
public:
    // Chooses the reply from the request target (path and query).
    using Route = std::function<LoopbackReply(std::string_view target)>;

    explicit LoopbackHttpServer(Route route);
    ~LoopbackHttpServer(); // releases nothing: held answers end with their connections
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::string url(std::string_view target) const;
    // Lets every held answer, present and future, send its rest.
    void release();
    // Waits until `count` requests have been read in all; false when they did not come in time.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit);

private:
    void accept_loop();
    void serve(int connection);

    Route route_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    bool closing_ = false;
    std::size_t requests_ = 0;
    std::vector<int> connections_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// A whole 200 answer with a body.
std::string ok_answer(std::string_view body);

} // namespace zorvia::services::updater::testing
