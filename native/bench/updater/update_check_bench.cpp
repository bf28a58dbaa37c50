// Update checks measured from a page in the real window against the release feed on loopback:
// the median of 50 checks in sequence, and the time of a store read on an idle program against
// the same read while ten feed requests hang. Runs like a functional test (Xvfb, sandbox).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <thread>

#include "feed_fixture.hpp"
#include "harness/program_memory.hpp"
#include "held_feed.hpp"
#include "updater_page_fixture.hpp"

namespace zorvia::functional {
namespace {

std::string manifest() {
    return std::string(R"({"version": "1.0.3", "notes": "Fixes",
    "pub_date": "2020-06-22T19:25:57Z", "platforms": {"linux-)") +
           ZORVIA_TEST_ARCHITECTURE +
           R"(": {"url": "https://feed.test/Zorvia.app.tar.gz", "signature": "c2ln"}}})";
}

class UpdateCheckTiming : public UpdaterPageTest {
protected:
    // Feed requests of the "held" case wait until the page asks for their release; the others
    // get the manifest at once.
    void hold_feed_requests() {
        server_->add_handler(held_feed_.handler());
        server_->add_handler([](const HttpRequest& request) -> std::optional<HttpResponse> {
            if (asks_feed(request)) {
                return HttpResponse{200, "application/json", manifest(), {}};
            }
            return std::nullopt;
        });
    }

    void TearDown() override {
        held_feed_.release();
        UpdaterPageTest::TearDown();
    }

    HeldFeed held_feed_{10, asks_feed, HttpResponse{200, "application/json", manifest(), {}}};
};

TEST_F(UpdateCheckTiming, Measure) {
    hold_feed_requests();
    serve_scenario(R"({"name": "update-timing", "checks": ["updaterTiming"]})");
    auto zorvia = start(installed_program());
    const auto seen = report("update-timing", 300s);
    ASSERT_FALSE(seen.is_null()) << zorvia->output();
    const auto& figures = seen["updaterTiming"];
    ASSERT_TRUE(figures.contains("checkMedianMs")) << seen.dump();
    EXPECT_EQ(figures["releasedAnswers"], 10);
    const double idle = figures["idleGetMs"].get<double>();
    const double busy = figures["busyGetMs"].get<double>();
    std::printf("update check against the loopback feed, median of 50: %.2f ms (fastest %.2f ms)\n",
                figures["checkMedianMs"].get<double>(), figures["checkMinMs"].get<double>());
    std::printf("store get, idle program:                 %.3f ms\n", idle);
    std::printf("store get, ten feed requests in flight:  %.3f ms (%.2f times idle)\n", busy,
                busy / idle);
    close_window_and_wait(*zorvia);
}

TEST_F(UpdateCheckTiming, PeakMemoryOfAFiftyMegabyteManifest) {
    const auto large = std::make_shared<const std::string>(
        R"({"version": "1.0.3", "notes": ")" + std::string(50U << 20U, 'n') +
        R"(", "url": "https://feed.test/x", "signature": "s"})");
    std::atomic<pid_t> program = -1;
    long before_kib = 0;
    long peak_kib = 0;
    server_->add_handler([&](const HttpRequest& request) -> std::optional<HttpResponse> {
        if (asks_feed(request)) {
            const bool is_large = request.header("x-case") == "large";
            return HttpResponse{200, "application/json", is_large ? *large : manifest(), {}};
        }
        if (request.path() != "/__mark") {
            return std::nullopt;
        }
        if (request.target.ends_with("before")) {
            before_kib = status_field(program, "VmRSS");
            // Resets the peak, so that the next reading is the check's own.
            reset_peak_memory(program);
        } else {
            peak_kib = status_field(program, "VmHWM");
        }
        return HttpResponse{200, "text/plain", "marked", {}};
    });
    serve_scenario(R"({"name": "manifest-memory", "checks": ["manifestMemory"]})");
    auto zorvia = start(installed_program());
    program = wait_for_program_under(zorvia->process().pid());
    ASSERT_GT(program, 0) << "the program never started";
    const auto seen = report("manifest-memory", 300s);
    ASSERT_FALSE(seen.is_null()) << zorvia->output();
    EXPECT_EQ(seen["manifestMemory"]["notesLength"], 50U << 20U) << seen.dump();
    ASSERT_GT(before_kib, 0);
    std::printf("program memory, before the check:          %ld MiB\n", before_kib / 1024);
    std::printf("program peak during a 50 MB manifest check: %ld MiB (%.1f times the body)\n",
                peak_kib / 1024,
                static_cast<double>(peak_kib - before_kib) * 1024.0 /
                    static_cast<double>(large->size()));
    close_window_and_wait(*zorvia);
}

} // namespace
} // namespace zorvia::functional

namespace zorvia::functional {
namespace {

class HttpEngineTiming : public FeedTest {};

// The same feed asked by the updater's HTTP engine alone, without window, bridge or manifest.
TEST_F(HttpEngineTiming, Measure) {
    answer("/latest.json", manifest());
    std::vector<double> times;
    fetch({.url = "https://feed.test/latest.json"});
    for (int i = 0; i < 50; ++i) {
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = fetch({.url = "https://feed.test/latest.json"});
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count());
        ASSERT_TRUE(outcome) << outcome.error();
    }
    std::ranges::sort(times);
    std::printf("feed request by the HTTP engine alone, median of 50: %.2f ms (fastest %.2f ms)\n",
                (times[24] + times[25]) / 2, times.front());
}

} // namespace
} // namespace zorvia::functional
