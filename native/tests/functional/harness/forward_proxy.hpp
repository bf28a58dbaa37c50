#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvia::functional {

// A small forward proxy on 127.0.0.1:`port` of the sandbox: CONNECT tunnels to the named port on
// loopback, and plain-http requests in absolute form passed on to port 80. It records what it
// was asked for ("CONNECT feed.test:443", "GET http://feed.test/x").
class ForwardProxy {
public:
    explicit ForwardProxy(unsigned short port);
    ~ForwardProxy();
    ForwardProxy(const ForwardProxy&) = delete;
    ForwardProxy& operator=(const ForwardProxy&) = delete;

    std::vector<std::string> asked() const;

private:
    void serve(int client);

    int listener_ = -1;
    std::atomic<bool> stopping_ = false;
    mutable std::mutex mutex_;
    std::vector<std::string> asked_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

} // namespace zorvia::functional
