// The access check every page call passes: classify the page URL, then resolve the command.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "acl/access_tables.hpp"
#include "acl/authority.hpp"
#include "acl/open_url_scope.hpp"
#include "acl/resolved_tables.hpp"

namespace {

using zorvia::acl::AccessVerdict;
using zorvia::acl::Authority;

// Times the access gate in two shapes: classify plus resolve for each call, and resolve alone with
// the origin worked out before the loop. All benchmarks here share one Authority, which is built
// on first use and then kept for the life of the process. The captured cases pair a page URL and a
// command with the verdict expected for them, and their loops stop with an error as soon as the
// verdict differs. The last benchmark instead times check_open_url against the grants of one
// earlier resolve.
const Authority& authority() {
    static const Authority built = [] {
        auto tables = zorvia::acl::compile_access_tables(zorvia::acl::program_resolved_tables(),
                                                         "zorvia.quarnelis.com");
        // The tables are dereferenced below, so a failed compile has to stop here: it prints the
        // error and aborts.
        if (!tables) {
            std::cerr << tables.error() << "\n";
            std::abort();
        }
        return Authority(std::move(*tables), "zorvia", "localhost");
    }();
    return built;
}

// One call as the bridge makes it: classify, then resolve. `admitted` checks the verdict so
// that a broken table cannot pass for a fast one.
void check_call(benchmark::State& state, const char* page_url, const char* command,
                const char* window_label, bool admitted) {
    // Fetched before the loop, so the one-time build of the tables stays out of the timing.
    const Authority& gate = authority();
    for (auto _ : state) {
        const auto origin = gate.classify(page_url);
        AccessVerdict verdict = gate.resolve(command, window_label, "main", origin);
        benchmark::DoNotOptimize(verdict);
        if (verdict.admitted != admitted) {
            // SkipWithError marks the run as failed but does not leave the loop by itself, hence
            // the break.
            state.SkipWithError("unexpected verdict");
            break;
        }
    }
}

void resolve_only(benchmark::State& state, const char* page_url, const char* command,
                  bool admitted) {
    const Authority& gate = authority();
    // Classified once, outside the timing, so the gap to the check_call case of the same name is
    // roughly the cost of classify.
    const auto origin = gate.classify(page_url);
    for (auto _ : state) {
        AccessVerdict verdict = gate.resolve(command, "main", "main", origin);
        benchmark::DoNotOptimize(verdict);
        if (verdict.admitted != admitted) {
            state.SkipWithError("unexpected verdict");
            break;
        }
    }
}

constexpr const char* launcher = "zorvia://localhost/index.html";
constexpr const char* school = "https://school.zorvia.quarnelis.com/dashboard/classes?week=12";
constexpr const char* platform = "https://zorvia.quarnelis.com/login";
// Begins with the platform's full host name but runs on into another domain, so a match by prefix
// would admit it; the cases below expect a refusal.
constexpr const char* look_alike = "https://zorvia.quarnelis.com.evil.test/dashboard";

BENCHMARK_CAPTURE(check_call, admitted_local, launcher, "plugin:store|get", "main", true);
BENCHMARK_CAPTURE(check_call, admitted_platform, platform, "plugin:store|get", "main", true);
BENCHMARK_CAPTURE(check_call, admitted_school, school, "plugin:updater|check", "main", true);
BENCHMARK_CAPTURE(check_call, refused_not_granted, school, "plugin:window|close", "main", false);
BENCHMARK_CAPTURE(check_call, refused_look_alike_origin, look_alike, "plugin:store|get", "main",
                  false);
// The first-from-page benchmark expects this command to be admitted for the same host in window
// "main", so the label "settings" is what this case turns on.
BENCHMARK_CAPTURE(check_call, refused_other_window, school, "plugin:store|get", "settings", false);

BENCHMARK_CAPTURE(resolve_only, admitted_local, launcher, "plugin:store|get", true);
BENCHMARK_CAPTURE(resolve_only, admitted_school, school, "plugin:updater|check", true);
BENCHMARK_CAPTURE(resolve_only, refused_not_granted, school, "plugin:window|close", false);
BENCHMARK_CAPTURE(resolve_only, refused_look_alike_origin, look_alike, "plugin:store|get", false);

// A page URL seen for the first time: parsing it and testing the patterns, which the kept
// origin facts spare every later call from the same page.
void check_call_first_from_page(benchmark::State& state) {
    const Authority& gate = authority();
    std::vector<std::string> pages;
    // The URLs are built before timing starts and differ only in the week number, 0 to 4095.
    pages.reserve(4096);
    for (int i = 0; i < 4096; ++i) {
        pages.push_back("https://school.zorvia.quarnelis.com/dashboard/classes?week=" +
                        std::to_string(i));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        const auto origin = gate.classify(pages[next]);
        AccessVerdict verdict = gate.resolve("plugin:store|get", "main", "main", origin);
        benchmark::DoNotOptimize(verdict);
        // Wraps from 4095 to 0, which keeps the index inside the vector however many iterations
        // the library chooses.
        next = (next + 1) % pages.size();
        if (!verdict.admitted) {
            state.SkipWithError("unexpected verdict");
            break;
        }
    }
}
BENCHMARK(check_call_first_from_page);

void open_url_check(benchmark::State& state) {
    const Authority& gate = authority();
    // Resolved once outside the loop; the verdict has to stay alive because each check reads its
    // grants.
    const AccessVerdict verdict =
        gate.resolve("plugin:opener|open_url", "main", "main", gate.classify(school));
    for (auto _ : state) {
        auto checked = zorvia::acl::check_open_url(gate, verdict.grants, "https://example.com/a/b",
                                                   std::nullopt);
        benchmark::DoNotOptimize(checked);
    }
}
BENCHMARK(open_url_check);

} // namespace

BENCHMARK_MAIN();
