#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_certificates.hpp"

namespace zorvia::functional {

struct HttpRequest {
    bool tls = false;
    std::string method;
    std::string target;                         // path and query as sent
    std::string host;                           // Host header without the port
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    std::string path() const { return target.substr(0, target.find('?')); }
    std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool announce_length = true; // false: no Content-Length, the body ends with the connection
};

// The school platform and release feed of a test: HTTPS on 443 and HTTP on 80, on every address
// of the sandbox. It serves the test's handler, records every request, and collects the
// reports that test pages POST to "/__report".
class TestServer {
public:
    using Handler = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

    TestServer(const TestCertificates& certificates, std::filesystem::path pages);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Handlers run before the page folder; the first that answers wins.
    void add_handler(Handler handler);

    std::vector<HttpRequest> requests() const;
    bool saw_request(const std::string& host, const std::string& path) const;

    // Waits for the report with `"name": name` and returns its JSON text.
    std::optional<std::string> wait_for_report(const std::string& name,
                                               std::chrono::milliseconds timeout);
    // Waits until a request for host and path arrives.
    bool wait_for_request(const std::string& host, const std::string& path,
                          std::chrono::milliseconds timeout);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace zorvia::functional
