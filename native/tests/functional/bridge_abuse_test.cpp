// The bridge under abuse in the real window: a burst of 100,000 calls, 16 MB arguments, and calls
// a page leaves behind when it goes, some answered only after it has gone.
#include <atomic>
#include <cstdio>
#include <thread>

#include "harness/program_memory.hpp"
#include "held_feed.hpp"
#include "updater_page_fixture.hpp"

namespace zorvia::functional {
namespace {

using nlohmann::json;

const std::string school = "https://" + std::string(platform_domain) + "/index.html";

class BridgeAbuse : public UpdaterPageTest {
protected:
    void SetUp() override {
        UpdaterPageTest::SetUp();
        server_->add_handler(held_feed_.handler());
        server_->add_handler([this](const HttpRequest& request) -> std::optional<HttpResponse> {
            if (request.path() != "/__mark") {
                return std::nullopt;
            }
            (request.target.ends_with("before") ? before_kib_ : after_kib_) =
                status_field(program_, "VmRSS");
            return HttpResponse{200, "text/plain", "marked", {}};
        });
    }

    void TearDown() override {
        held_feed_.release();
        UpdaterPageTest::TearDown();
    }

    HeldFeed held_feed_{10, asks_feed, HttpResponse{204, "text/plain", "", {}}};
    std::atomic<pid_t> program_ = -1;
    std::atomic<long> before_kib_ = -1;
    std::atomic<long> after_kib_ = -1;
};

TEST_F(BridgeAbuse, BurstsHugeArgumentsAndCallsLeftBehindLeaveTheProgramResponsiveAndLean) {
    const std::string after_page = school + "?after";
    // The first rule whose prefix starts a page's address gives its scenario.
    serve_scenario(json({{"name", "after"}, {"checks", {"afterLeave"}}}).dump(), after_page);
    serve_scenario(
        json({{"name", "abuse"}, {"checks", {"burst", "leave"}}, {"next", after_page}}).dump(),
        school);
    serve_scenario(json({{"name", "start"}, {"next", school}}).dump(), "zorvia://");
    auto zorvia = start(installed_program());
    program_ = wait_for_program_under(zorvia->process().pid());
    ASSERT_GT(program_, 0) << "the program never started";

    const json abuse = report("abuse", 150s);
    ASSERT_FALSE(abuse.is_null()) << zorvia->output();
    const json& burst = abuse["burst"];
    EXPECT_EQ(burst["answered"], 100000);
    EXPECT_EQ(burst["wrong"], 0) << burst["firstWrong"];
    EXPECT_EQ(burst["afterBurst"]["ok"], true) << burst["afterBurst"];
    EXPECT_LT(burst["afterBurstMs"].get<double>(), 1000.0);
    EXPECT_EQ(burst["bigAnswers"], json({true, true, true}));
    EXPECT_EQ(abuse["leave"]["left"], true);

    // The next page is served while the old one's calls are answered to nobody.
    const json after = report("after", 150s);
    ASSERT_FALSE(after.is_null()) << zorvia->output();
    EXPECT_EQ(after["afterLeave"]["greet"],
              json({{"ok", true}, {"value", "Hello, next page! You've been greeted from C++!"}}));
    EXPECT_EQ(after["afterLeave"]["name"], json({{"ok", true}, {"value", "Zorvia"}}));
    EXPECT_TRUE(held_feed_.wait_until_answered(30s));

    // Nothing the abuse brought in stays: the memory settles back near where it was.
    ASSERT_GT(before_kib_, 0);
    long settled_kib = status_field(program_, "VmRSS");
    for (int tries = 0; tries < 60 && settled_kib * 10 > before_kib_ * 11; ++tries) {
        std::this_thread::sleep_for(500ms);
        settled_kib = status_field(program_, "VmRSS");
    }
    std::printf("UI process: %ld KiB before the burst, %ld KiB after it, %ld KiB settled; burst of "
                "100,000 calls answered in %.0f ms, a call after it in %.2f ms\n",
                before_kib_.load(), after_kib_.load(), settled_kib, burst["burstMs"].get<double>(),
                burst["afterBurstMs"].get<double>());
    EXPECT_LE(settled_kib * 10, before_kib_ * 11)
        << "before " << before_kib_ << " KiB, settled " << settled_kib << " KiB";

    EXPECT_EQ(close_window_and_wait(*zorvia), 0) << zorvia->output();
}

} // namespace
} // namespace zorvia::functional
