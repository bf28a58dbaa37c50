/*
 * Serves test pages and scripted answers over HTTPS and HTTP, and records what clients ask for.
 * One thread runs the accept loop for both ports; each accepted connection gets a thread of its
 * own that reads one request, logs it, answers and closes. Answers come from the handlers first,
 * then from the pages folder. The log, the reports, the handlers and the open sockets are shared
 * between these threads and the test's, under one mutex, and a condition variable wakes the
 * waiting calls when a request or report comes in.
 */
#include "test_server.hpp"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/socket.h>

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <nlohmann/json.hpp>

namespace zorvia::functional {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold.
std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Clients go by the number, so a status not listed here still works with the placeholder text.
std::string reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// The extension is compared with its case, and what is not listed goes out as plain bytes.
std::string content_type_for(const std::filesystem::path& file) {
    const auto extension = file.extension().string();
    if (extension == ".html")
        return "text/html; charset=utf-8";
    if (extension == ".js")
        return "text/javascript";
    if (extension == ".css")
        return "text/css";
    if (extension == ".json")
        return "application/json";
    return "application/octet-stream";
}

// Gives nothing when the connection ends or fails before the blank line that closes the headers.
// Works alike on a plain socket and a TLS stream.
template <typename Stream>
std::optional<HttpRequest> read_request(Stream& stream, bool tls) {
    asio::streambuf buffer;
    asio::error_code error;
    // This may read past the blank line, so the buffer can already hold part or all of the body.
    // That part is taken from the buffer below before the stream is read again.
    asio::read_until(stream, buffer, "\r\n\r\n", error);
    if (error) {
        return std::nullopt;
    }
    std::istream input(&buffer);
    HttpRequest request;
    request.tls = tls;
    std::string version;
    input >> request.method >> request.target >> version;
    std::string line;
    // Eats the line end left behind by the extraction of the version, which would otherwise be
    // read as the first header line.
    std::getline(input, line);
    while (std::getline(input, line) && line != "\r") {
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (!value.empty() && value.back() == '\r') {
            value.pop_back();
        }
        // Names are stored in lower case so that lookups need not care how the client wrote them.
        // A header sent twice keeps its last value.
        request.headers[lower(line.substr(0, colon))] = value;
    }
    request.host = request.header("host");
    // Drops the port, so "a.test:8080" is logged as "a.test". An address in brackets is left as it
    // is, because its own colons are not port separators. An empty host has no colon, so front()
    // is not reached.
    if (const auto colon = request.host.rfind(':');
        colon != std::string::npos && request.host.front() != '[') {
        request.host.resize(colon);
    }
    const std::size_t length = request.headers.contains("content-length")
                                   ? std::stoul(request.header("content-length"))
                                   : 0;
    std::string body((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    // Reads just what is missing: with a length of 100 and 30 bytes already buffered, 70 more.
    // Waiting for the end of the stream instead would hang, since the client keeps the connection
    // open for the answer.
    if (body.size() < length) {
        std::string rest(length - body.size(), '\0');
        asio::read(stream, asio::buffer(rest), error);
        body += rest;
    }
    request.body = body.substr(0, length);
    return request;
}

template <typename Stream>
void write_response(Stream& stream, const HttpResponse& response) {
    std::ostringstream head;
    head << "HTTP/1.1 " << response.status << ' ' << reason(response.status) << "\r\n";
    bool has_cors = false;
    for (const auto& [name, value] : response.headers) {
        head << name << ": " << value << "\r\n";
        has_cors |= lower(name) == "access-control-allow-origin";
    }
    // Pages from other origins may read any answer by default. A handler that sets this header
    // itself keeps its value, as a second copy would make browsers refuse the answer.
    if (!has_cors) {
        head << "Access-Control-Allow-Origin: *\r\n";
    }
    if (response.status != 204) {
        head << "Content-Type: " << response.content_type << "\r\n";
        // Without a length, the client knows the body has ended only by the connection closing.
        if (response.announce_length) {
            head << "Content-Length: " << response.body.size() << "\r\n";
        }
    }
    head << "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    const std::string text = head.str() + (response.status == 204 ? "" : response.body);
    asio::error_code error;
    // An error here means that the client has gone, which is no failure of the server.
    asio::write(stream, asio::buffer(text), error);
}

} // namespace

struct TestServer::Impl {
    std::filesystem::path pages;
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    asio::ip::tcp::acceptor https{io};
    asio::ip::tcp::acceptor http{io};
    std::thread io_thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Handler> handlers;
    std::vector<HttpRequest> log;
    std::vector<std::string> reports;
    std::vector<std::thread> connections;
    std::vector<int> open_sockets;
    bool stopping = false;

    // Tries the sources in a fixed order: preflight requests, page reports, handlers, files.
    // Handlers therefore never see an OPTIONS request or a report, though both are in the log.
    HttpResponse answer(const HttpRequest& request) {
        if (request.method == "OPTIONS") {
            return {204,
                    "",
                    "",
                    {{"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
                     {"Access-Control-Allow-Headers", "*"}}};
        }
        if (request.method == "POST" && request.path() == "/__report") {
            std::lock_guard lock(mutex);
            reports.push_back(request.body);
            changed.notify_all();
            return {204, "", "", {}};
        }
        // The handlers run on a copy, without the mutex. A handler can thus call the server's own
        // methods, which take that mutex, and a slow one does not hold up other connections.
        std::vector<Handler> current;
        {
            std::lock_guard lock(mutex);
            current = handlers;
        }
        // Handlers are asked in the order they were added, and the first to give a response wins.
        for (const auto& handler : current) {
            if (auto response = handler(request)) {
                return *response;
            }
        }
        // The leading slash has to go: joining a path that starts with one would replace the pages
        // folder instead of extending it.
        std::filesystem::path file = pages / request.path().substr(1);
        if (request.path() == "/") {
            file = pages / "index.html";
        }
        std::ifstream in(file, std::ios::binary);
        if (request.path().find("..") != std::string::npos || !in) {
            return {404, "text/plain", "not found", {}};
        }
        std::stringstream read;
        read << in.rdbuf();
        // Test pages name the platform by placeholder, as the embedded build does.
        std::string body = read.str();
        const std::string placeholder = "__ZORVIA_PLATFORM_DOMAIN__";
        // Replaced before the response is built, so that the announced length is that of the final
        // text.
        for (auto at = body.find(placeholder); at != std::string::npos;
             at = body.find(placeholder, at)) {
            body.replace(at, placeholder.size(), ZORVIA_TEST_PLATFORM_DOMAIN);
        }
        return {200, content_type_for(file), body, {}};
    }

    // The request is logged before it is answered, so a test woken by wait_for_request may be
    // ahead of the response.
    template <typename Stream>
    void serve(Stream& stream, bool tls_connection) {
        auto request = read_request(stream, tls_connection);
        if (!request) {
            return;
        }
        {
            std::lock_guard lock(mutex);
            log.push_back(*request);
            changed.notify_all();
        }
        write_response(stream, answer(*request));
    }

    // Registers the socket so that the destructor can wake a thread blocked on it. It takes the
    // mutex itself, so callers must not hold it.
    void track(asio::ip::tcp::socket& socket) {
        fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
        // As web servers do: small TLS records (session tickets, then the answer) go out at once
        // instead of waiting for the client's delayed acknowledgement.
        asio::error_code ignored;
        socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        timeval timeout{.tv_sec = 10, .tv_usec = 0};
        setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::lock_guard lock(mutex);
        open_sockets.push_back(socket.native_handle());
    }

    // Must run before the socket is closed: once closed, its number may be given to another
    // descriptor, which the destructor would then shut down.
    void untrack(int fd) {
        std::lock_guard lock(mutex);
        std::erase(open_sockets, fd);
    }

    // Handles one connection and then arms itself again. The handler keeps a reference to the
    // acceptor, which lives in Impl and so stays at the same address.
    void accept(asio::ip::tcp::acceptor& acceptor, bool tls_listener) {
        acceptor.async_accept([this, &acceptor, tls_listener](asio::error_code error,
                                                              asio::ip::tcp::socket socket) {
            if (error) {
                return;
            }
            track(socket);
            std::lock_guard lock(mutex);
            // Checked under the same lock that the destructor sets it under, so that no connection
            // thread is added once stopping has begun. The socket then closes as the handler
            // returns.
            if (stopping) {
                return;
            }
            connections.emplace_back([this, tls_listener, socket = std::move(socket)]() mutable {
                const int fd = socket.native_handle();
                if (tls_listener) {
                    // The stream only refers to the socket, which the thread's lambda owns and
                    // which therefore outlives it.
                    asio::ssl::stream<asio::ip::tcp::socket&> stream(socket, tls);
                    asio::error_code handshake;
                    stream.handshake(asio::ssl::stream_base::server, handshake);
                    if (!handshake) {
                        serve(stream, true);
                        asio::error_code ignored;
                        stream.shutdown(ignored);
                    }
                } else {
                    serve(socket, false);
                }
                untrack(fd);
                asio::error_code ignored;
                socket.close(ignored);
            });
            accept(acceptor, tls_listener);
        });
    }

    // Uses the calls that throw, so a port that cannot be bound makes the constructor fail rather
    // than leaving a server that hears nothing.
    static void listen(asio::ip::tcp::acceptor& acceptor, unsigned short port) {
        const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::any(), port);
        acceptor.open(endpoint.protocol());
        // Programs the test starts must not inherit the listening sockets.
        fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
        acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen();
    }
};

TestServer::TestServer(const TestCertificates& certificates, std::filesystem::path pages)
    : impl_(std::make_unique<Impl>()) {
    impl_->pages = std::move(pages);
    impl_->tls.use_certificate_chain_file(certificates.server_certificate.string());
    impl_->tls.use_private_key_file(certificates.server_key.string(), asio::ssl::context::pem);
    Impl::listen(impl_->https, 443);
    Impl::listen(impl_->http, 80);
    // Both accepts are pending before the thread starts, because io.run() returns at once when it
    // has no work.
    impl_->accept(impl_->https, true);
    impl_->accept(impl_->http, false);
    impl_->io_thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

// Shutting the sockets down ends blocking reads and writes, so the connection threads can finish.
// The accept thread is joined before the others: after that nobody adds to the list of
// connections, and it can be walked without the lock. The lock is released first, since both kinds
// of thread need it to end.
TestServer::~TestServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        for (const int fd : impl_->open_sockets) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    impl_->io.stop();
    impl_->io_thread.join();
    for (auto& connection : impl_->connections) {
        connection.join();
    }
}

// Takes effect from the next request that reaches the handlers; one already being answered goes on
// with its own copy.
void TestServer::add_handler(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers.push_back(std::move(handler));
}

std::vector<HttpRequest> TestServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

bool TestServer::saw_request(const std::string& host, const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    for (const auto& request : impl_->log) {
        if (request.host == host && request.path() == path) {
            return true;
        }
    }
    return false;
}

// Returns the raw text of the first report whose "name" matches, or nothing after the timeout.
// Reports that came before the call count too, and they are not used up: asking for the same name
// again gives the same one.
std::optional<std::string> TestServer::wait_for_report(const std::string& name,
                                                       std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    std::optional<std::string> found;
    impl_->changed.wait_for(lock, timeout, [&] {
        for (const auto& report : impl_->reports) {
            // Bodies that are no JSON object are passed over without an exception.
            const auto parsed = nlohmann::json::parse(report, nullptr, false);
            if (parsed.is_object() && parsed.value("name", "") == name) {
                found = report;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Looks through the whole log, so a request made before the call satisfies it at once. The host is
// compared without its port.
bool TestServer::wait_for_request(const std::string& host, const std::string& path,
                                  std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] {
        for (const auto& request : impl_->log) {
            if (request.host == host && request.path() == path) {
                return true;
            }
        }
        return false;
    });
}

} // namespace zorvia::functional
