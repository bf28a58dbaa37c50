#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "services/updater/http_exchange.hpp"
#include "services/updater/proxy_choice.hpp"

namespace zorvia::services::updater {

// Runs the updater's HTTP requests on one network thread of its own, all at once through
// libcurl's multi interface, so that no worker thread ever waits on the network. Each request
// gets a fresh connection, TLS 1.2 or newer verified against the system's trust store, no
// compression, and at most ten redirects, after which a change of host or port leaves
// Authorization and Cookie behind.
class HttpEngine {
public:
    // Handlers run on the network thread and must not block; hand work on to another executor.
    struct Handlers {
        // The final answer's status and headers, before its body.
        std::function<void(const HttpResponseHead&)> on_head;
        // When set, the body arrives here piece by piece and is not kept.
        std::function<void(std::string_view)> on_body;
        // Exactly once per request: the answer, or the failure in the words a page sees.
        std::function<void(std::expected<HttpResponse, std::string>)> on_done;
    };

    explicit HttpEngine(EnvironmentLookup environment = process_environment);
    ~HttpEngine(); // requests still running are dropped, their handlers never called
    HttpEngine(const HttpEngine&) = delete;
    HttpEngine& operator=(const HttpEngine&) = delete;

    void start(HttpRequest request, Handlers handlers);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zorvia::services::updater
