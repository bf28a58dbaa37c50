// Hot paths of the URL toolkit: parsing a page URL, testing it against the platform's origin
// patterns (compiled once), and a wildcard match of a link against the opener's scope.
#include <string>

#include <benchmark/benchmark.h>

#include "web/url.hpp"
#include "web/url_pattern.hpp"
#include "web/wildcard.hpp"

namespace {

using zorvia::web::Url;
using zorvia::web::UrlPattern;

constexpr std::string_view page_url =
    "https://lyceum.zorvia.quarnelis.com/courses/42/lessons/7?tab=notes&lang=en#section-3";

// The platform patterns as the access rules compile them: any path, query and fragment.
UrlPattern platform_pattern(std::string_view text) {
    auto init = zorvia::web::parse_constructor_string(text);
    init->pathname = "*";
    init->search = "*";
    init->hash = "*";
    return *UrlPattern::compile(*init);
}

void BM_ParseTypicalHttpsUrl(benchmark::State& state) {
    for (auto _ : state) {
        auto url = Url::parse(page_url);
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(BM_ParseTypicalHttpsUrl);

void BM_PlatformPatternTestParsedUrl(benchmark::State& state) {
    const UrlPattern pattern = platform_pattern("https://*.zorvia.quarnelis.com");
    const Url url = *Url::parse(page_url);
    for (auto _ : state) {
        auto matched = pattern.test(url);
        benchmark::DoNotOptimize(matched);
    }
}
BENCHMARK(BM_PlatformPatternTestParsedUrl);

void BM_PlatformPatternTestUrlText(benchmark::State& state) {
    const UrlPattern pattern = platform_pattern("https://*.zorvia.quarnelis.com");
    for (auto _ : state) {
        auto matched = pattern.test(page_url);
        benchmark::DoNotOptimize(matched);
    }
}
BENCHMARK(BM_PlatformPatternTestUrlText);

void BM_PlatformPatternMismatch(benchmark::State& state) {
    const UrlPattern pattern = platform_pattern("https://zorvia.quarnelis.com");
    const Url url = *Url::parse(page_url);
    for (auto _ : state) {
        auto matched = pattern.test(url);
        benchmark::DoNotOptimize(matched);
    }
}
BENCHMARK(BM_PlatformPatternMismatch);

void BM_WildcardMatch(benchmark::State& state) {
    const auto pattern = *zorvia::web::WildcardPattern::compile("https://*");
    for (auto _ : state) {
        bool matched = pattern.matches(page_url);
        benchmark::DoNotOptimize(matched);
    }
}
BENCHMARK(BM_WildcardMatch);

} // namespace

BENCHMARK_MAIN();
