// Bridge round trips measured from a page in the real window: the median of 20 batches of 50 small
// calls in sequence, and the medians of a 1 MB echo and of 1,000 calls made at once. Runs like a
// functional test (Xvfb, sandbox).
#include <cstdio>

#include "harness/functional_test.hpp"

namespace zorvia::functional {
namespace {

class BridgeRoundTrip : public FunctionalTest {};

TEST_F(BridgeRoundTrip, Measure) {
    serve_scenario(R"({"name": "round-trip", "checks": ["roundTrip"]})");
    auto zorvia = start(ZORVIA_TESTPAGES_EXE);
    const auto seen = report("round-trip", 300s);
    ASSERT_FALSE(seen.is_null()) << zorvia->output();
    const auto& figures = seen["roundTrip"];
    std::printf("bridge round trip, small call median: %.3f ms (mean %.3f ms)\n",
                figures["smallMedianMs"].get<double>(), figures["smallMeanMs"].get<double>());
    std::printf("bridge round trip, 1 MB echo median:  %.1f ms\n",
                figures["echoMedianMs"].get<double>());
    std::printf("bridge round trip, 1,000 concurrent:  %.1f ms\n",
                figures["concurrentMedianMs"].get<double>());
    close_window_and_wait(*zorvia);
}

} // namespace
} // namespace zorvia::functional
