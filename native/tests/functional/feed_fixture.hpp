/*
 * Gives updater tests an HTTP engine and one local HTTPS server that answers under two host names,
 * one for the feed and one for the mirror. A test first registers replies with answer() or
 * redirect(), then sends a request with fetch(), which waits for the end, or with start(), which
 * hands the outcome to a callback. Afterwards seen() tells what reached the server.
 */
#pragma once

// A release feed and its mirror as real HTTPS servers of the sandbox, and the updater's HTTP
// engine to ask them; no window.
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/sandbox.hpp"
#include "harness/test_certificates.hpp"
#include "harness/test_server.hpp"
#include "services/updater/http_engine.hpp"

namespace zorvia::functional {

using namespace std::chrono_literals;
namespace updater = services::updater;
using Outcome = std::expected<updater::HttpResponse, std::string>;

// A release feed and its mirror, both on this sandbox's loopback; no window.
class FeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counts the tests run in this process, so that each gets a folder of its own: http1,
        // http2 and so on.
        static int tests_run = 0;
        const auto folder = scratch_folder() / ("http" + std::to_string(++tests_run));
        // The same names go into the certificates and the hosts table, so a request by name both
        // finds the server and matches its certificate.
        const std::vector<std::string> names{"feed.test", "mirror.test"};
        const auto certificates = TestCertificates::make(folder / "tls", names);
        trust_only(certificates);
        set_hosts(names);
        set_network_online(true);
        server_ = std::make_unique<TestServer>(certificates, folder);
    }

    // Returns without waiting for the outcome. A test may pass an engine of its own; otherwise the
    // fixture's is used. An empty user agent is filled in, one set by the test is kept.
    void start(updater::HttpRequest request, std::function<void(Outcome)> on_done,
               updater::HttpEngine* engine = nullptr) {
        if (request.user_agent.empty()) {
            request.user_agent = "zorvia-updater/1.0.2";
        }
        (engine != nullptr ? *engine : engine_)
            .start(std::move(request), {.on_head = {}, .on_body = {}, .on_done = on_done});
    }

    // Runs one request to its end.
    Outcome fetch(updater::HttpRequest request, updater::HttpEngine* engine = nullptr) {
        // Shared because std::function needs a copyable callable and a promise can't be copied. It
        // also keeps the promise alive for an `on_done` that comes after the wait below has given
        // up.
        auto done = std::make_shared<std::promise<Outcome>>();
        auto outcome = done->get_future();
        start(
            std::move(request), [done](Outcome result) { done->set_value(std::move(result)); },
            engine);
        // This wait blocks the calling thread and runs no main loop, so `on_done` can't depend on
        // one running here.
        if (outcome.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << "the request never ended";
            return std::unexpected("(never ended)");
        }
        return outcome.get();
    }

    // Matches the path alone, not the host, so requests to the feed and to the mirror for the same
    // path come back together; empty if there were none.
    std::vector<HttpRequest> seen(const std::string& path) const {
        std::vector<HttpRequest> matching;
        for (auto& request : server_->requests()) {
            if (request.path() == path) {
                matching.push_back(request);
            }
        }
        return matching;
    }

    // Answers `path` with a redirect to `location`.
    void redirect(std::string path, std::string location, int status = 302) {
        // Captures copies, since the handler outlives this call and its parameters. An empty
        // result means the path is not this handler's.
        server_->add_handler([=](const HttpRequest& request) -> std::optional<HttpResponse> {
            if (request.path() != path) {
                return std::nullopt;
            }
            return HttpResponse{status, "text/plain", "moved", {{"Location", location}}};
        });
    }

    void answer(std::string path, std::string body, int status = 200) {
        server_->add_handler([=](const HttpRequest& request) -> std::optional<HttpResponse> {
            if (request.path() != path) {
                return std::nullopt;
            }
            return HttpResponse{status, "application/json", body, {}};
        });
    }

    std::unique_ptr<TestServer> server_;
    // Declared after the server and so destroyed before it.
    updater::HttpEngine engine_;
};

} // namespace zorvia::functional
