/*
 * Listens on loopback and handles each client on a thread of its own, started by an acceptor
 * thread. Such a thread reads the request head, records method and target, connects to a loopback
 * port and then copies bytes both ways. The host named in a request is recorded but never
 * resolved. One mutex guards both the record and the list of connection threads, and the
 * destructor stops the acceptor before it joins those threads.
 */
#include "forward_proxy.hpp"

#include <arpa/inet.h>
#include <array>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zorvia::functional {
namespace {

// Returns a connected socket that the caller must close, or -1 with nothing left open.
// SOCK_CLOEXEC keeps the socket out of programs the test starts, which could otherwise hold the
// connection open.
int connect_loopback(unsigned short port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take just part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns a write to a closed peer into an error; otherwise SIGPIPE could end the test
        // process.
        const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Passes bytes both ways until either side closes.
void splice(int a, int b) {
    std::array<pollfd, 2> fds{{{a, POLLIN, 0}, {b, POLLIN, 0}}};
    std::array<char, 16384> buffer{};
    // Thirty seconds without traffic in either direction make poll return 0 and end the copying as
    // well.
    while (::poll(fds.data(), fds.size(), 30'000) > 0) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Hang-ups and errors lead to recv too, which delivers bytes still queued before it
            // reports the end.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const auto got = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
            if (got <= 0 ||
                !send_all(fds[1 - i].fd,
                          std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
                return;
            }
        }
    }
}

} // namespace

ForwardProxy::ForwardProxy(unsigned short port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets a new proxy bind the port while connections of an earlier one linger in TIME_WAIT.
    const int reuse = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        ::close(listener_);
        // The destructor does not run after a throw from here, so the listener has been closed by
        // hand.
        throw std::runtime_error("the test proxy cannot listen on port " + std::to_string(port));
    }
    acceptor_ = std::thread([this] {
        while (true) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0 || stopping_) {
                if (client >= 0) {
                    ::close(client);
                }
                return;
            }
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, client] { serve(client); });
        }
    });
}

ForwardProxy::~ForwardProxy() {
    // The order matters: the flag is set before shutdown wakes the blocked accept, and the
    // descriptor is closed after the join, so its number cannot be reused while accept still has
    // it. Once the acceptor has ended, nothing adds to connections_, and it can be walked without
    // the lock.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    for (auto& connection : connections_) {
        connection.join();
    }
}

std::vector<std::string> ForwardProxy::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

void ForwardProxy::serve(int client) {
    std::string head;
    std::array<char, 4096> buffer{};
    while (head.find("\r\n\r\n") == std::string::npos) {
        const auto got = ::recv(client, buffer.data(), buffer.size(), 0);
        if (got <= 0) {
            ::close(client);
            return;
        }
        head.append(buffer.data(), static_cast<std::size_t>(got));
    }
    const auto line_end = head.find("\r\n");
    const std::string line = head.substr(0, line_end);
    const auto space = line.find(' ');
    const std::string method = line.substr(0, space);
    const std::string target = line.substr(space + 1, line.rfind(' ') - space - 1);
    {
        std::lock_guard lock(mutex_);
        asked_.push_back(method + " " + target);
    }
    int upstream = -1;
    if (method == "CONNECT") {
        const auto port =
            static_cast<unsigned short>(std::stoi(target.substr(target.rfind(':') + 1)));
        upstream = connect_loopback(port);
        // The reply goes out before splice starts, so it precedes any tunnelled byte.
        send_all(client, upstream >= 0 ? "HTTP/1.1 200 Connection established\r\n\r\n"
                                       : "HTTP/1.1 502 Bad Gateway\r\n\r\n");
    } else {
        // "GET http://host/path HTTP/1.1" goes on as "GET /path HTTP/1.1".
        const auto path = target.find('/', target.find("//") + 2);
        upstream = connect_loopback(80);
        if (upstream >= 0) {
            // The first line is a prefix of head, so its last space has the same offset there. The
            // tail thus carries the version, the headers and any body bytes already read. A URL
            // without a path gets "/".
            send_all(upstream, method + " " +
                                   (path == std::string::npos ? "/" : target.substr(path)) +
                                   head.substr(line.rfind(' ')));
        }
    }
    if (upstream >= 0) {
        splice(client, upstream);
        ::close(upstream);
    }
    ::close(client);
}

} // namespace zorvia::functional
