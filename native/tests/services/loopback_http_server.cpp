#include "loopback_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zorvia::services::updater::testing {
namespace {

// Loops because send may take only part of the text. MSG_NOSIGNAL turns a peer that has hung up
// into a false result instead of a SIGPIPE that would end the test process.
bool send_all(int connection, std::string_view text) {
    while (!text.empty()) {
        const auto sent = ::send(connection, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The request target of the first request line, once the whole head has arrived.
std::optional<std::string> read_target(int connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const auto got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return std::nullopt;
        }
        head.append(buffer, static_cast<std::size_t>(got));
    }
    // For "GET /held HTTP/1.1" the spaces are at 3 and 9, so the target is the 5 characters from
    // 4, "/held".
    const auto start = head.find(' ');
    const auto end = head.find(' ', start + 1);
    if (start == std::string::npos || end == std::string::npos) {
        return std::nullopt;
    }
    return head.substr(start + 1, end - start - 1);
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Route route) : route_(std::move(route)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one, and getsockname reads it back for url().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API takes sockaddr
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
        if (listener_ >= 0) {
            ::close(listener_);
        }
        throw std::runtime_error("cannot listen on the loopback interface");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    {
        // The flag is set under the same lock the acceptor takes after each accept, so a late
        // connection is either in the list and shut down here, or sees closing_ and is closed by
        // the acceptor.
        std::lock_guard lock(mutex_);
        closing_ = true;
        // Wakes the acceptor and every connection thread blocked in a read.
        ::shutdown(listener_, SHUT_RDWR);
        for (const int connection : connections_) {
            ::shutdown(connection, SHUT_RDWR);
        }
    }
    changed_.notify_all();
    // The acceptor goes first: once it has ended, nothing adds to workers_ or connections_, and
    // both can be walked without the lock.
    acceptor_.join();
    for (auto& worker : workers_) {
        worker.join();
    }
    for (const int connection : connections_) {
        ::close(connection);
    }
    ::close(listener_);
}

std::string LoopbackHttpServer::url(std::string_view target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

void LoopbackHttpServer::release() {
    {
        std::lock_guard lock(mutex_);
        // The flag stays set, so held replies that come after this call are sent whole at once.
        released_ = true;
    }
    changed_.notify_all();
}

bool LoopbackHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return requests_ >= count; });
}

void LoopbackHttpServer::accept_loop() {
    while (true) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(mutex_);
        if (connection < 0 || closing_) {
            if (connection >= 0) {
                ::close(connection);
            }
            if (closing_) {
                return;
            }
            continue;
        }
        connections_.push_back(connection);
        workers_.emplace_back([this, connection] { serve(connection); });
    }
}

void LoopbackHttpServer::serve(int connection) {
    if (const auto target = read_target(connection)) {
        const LoopbackReply reply = route_(*target);
        {
            // Counted before any byte of the reply goes out, so wait_for_requests also sees
            // requests that get no answer.
            std::lock_guard lock(mutex_);
            ++requests_;
        }
        changed_.notify_all();
        // An empty first part counts as sent, so a reply of two empty strings stays silent until
        // release; a reply without a rest skips the wait.
        if (send_all(connection, reply.first) && reply.rest) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return released_ || closing_; });
            // Copied while locked, so that a slow send afterwards does not hold the mutex.
            const bool send_rest = !closing_;
            lock.unlock();
            if (send_rest) {
                send_all(connection, *reply.rest);
            }
        }
    }
    // The descriptor stays open until the server closes, so that shutdown() never reaches a
    // number the system gave to something else.
    ::shutdown(connection, SHUT_WR);
}

std::string ok_answer(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + std::string(body);
}

} // namespace zorvia::services::updater::testing
