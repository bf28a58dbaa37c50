// Cost of one app-private request for the launcher: lookup, decompression and, for the
// page, policy augmentation. Also prints the table's stored sizes against the content.
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "assets/brotli_decompress.hpp"
#include "assets/embedded_table.hpp"
#include "assets/policy_augmentation.hpp"
#include "assets/request_handler.hpp"

namespace {

using namespace zorvia::assets;

// Measures serving the launcher from the embedded asset table, first as whole requests and then
// step by step. The request benchmarks share run_requests and differ only in the URL, with the
// script and style keys found in the table by suffix. The step benchmarks call lookup,
// decompression and policy augmentation directly, and do any earlier steps before their loops so
// that only their own step is timed. The size table is printed before the benchmarks run.
constexpr std::string_view page_policy =
    "default-src 'self' zorvia://localhost 'unsafe-inline' 'unsafe-eval' https://*.quarnelis.com "
    "https://zorvia.quarnelis.com; connect-src 'self' https://*.quarnelis.com "
    "https://zorvia.quarnelis.com;";

ServeContext launcher_context() {
    ServeContext context;
    // Only the address is kept, so the table must outlive the context.
    context.table = &embedded_asset_table();
    context.page_policy = std::string(page_policy);
    return context;
}

// Returns the first filled slot in table order whose key ends with the suffix, or an empty string
// when none does. Callers join the key straight onto the origin, so it has to bring its own
// leading slash.
std::string key_ending(std::string_view suffix) {
    for (const StoredAsset& slot : embedded_asset_table().asset_slots) {
        if (!slot.key.empty() && as_text(slot.key).ends_with(suffix)) {
            return std::string(as_text(slot.key));
        }
    }
    return {};
}

void run_requests(benchmark::State& state, const std::string& url) {
    const ServeContext context = launcher_context();
    std::size_t bytes = 0;
    for (auto _ : state) {
        Response response = handle_asset_request(url, context);
        // Any status but 200 fails the run, and the early return leaves the throughput unset.
        if (response.status != 200) {
            state.SkipWithError("request failed");
            return;
        }
        // Counts body bytes as served, so the throughput relates to the content and not to the
        // stored, compressed size.
        bytes += response.body.size();
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_LauncherPage(benchmark::State& state) {
    run_requests(state, "zorvia://localhost");
}
void BM_LauncherScript(benchmark::State& state) {
    run_requests(state, "zorvia://localhost" + key_ending(".js"));
}
void BM_LauncherStyle(benchmark::State& state) {
    run_requests(state, "zorvia://localhost" + key_ending(".css"));
}
// A miss walks all the fallbacks before it ends at the page.
void BM_MissingLogo(benchmark::State& state) {
    // The page that ends the fallbacks has to answer with status 200 for the check in run_requests
    // to hold.
    run_requests(state, "zorvia://localhost/assets/logo.png");
}

// The parts, to show where the time goes.
void BM_PageLookup(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(embedded_asset_table().find_compressed("/index.html"));
    }
}
void BM_PageDecompression(benchmark::State& state) {
    // The lookup result is dereferenced at once, so the table must hold "/index.html".
    const Bytes stored = *embedded_asset_table().find_compressed("/index.html");
    for (auto _ : state) {
        benchmark::DoNotOptimize(brotli_decompress(stored));
    }
}
void BM_PagePolicyAugmentation(benchmark::State& state) {
    const AssetTable& table = embedded_asset_table();
    const std::string content =
        brotli_decompress(*table.find_compressed("/index.html")).value_or("");
    for (auto _ : state) {
        // The random source goes in as a function pointer, so whatever augment_page draws from it
        // is part of the measured time.
        benchmark::DoNotOptimize(augment_page(content, page_policy, table.policy_hashes,
                                              table.page_hashes("/index.html"), {},
                                              &zorvia::core::random_u64));
    }
}

BENCHMARK(BM_LauncherPage);
BENCHMARK(BM_LauncherScript);
BENCHMARK(BM_LauncherStyle);
BENCHMARK(BM_MissingLogo);
BENCHMARK(BM_PageLookup);
BENCHMARK(BM_PageDecompression);
BENCHMARK(BM_PagePolicyAugmentation);

void print_sizes() {
    std::size_t stored_total = 0;
    std::size_t content_total = 0;
    std::printf("%-34s %8s %8s\n", "key", "stored", "content");
    for (const StoredAsset& slot : embedded_asset_table().asset_slots) {
        if (slot.key.empty()) {
            continue;
        }
        // Content that cannot be decompressed is listed as 0 bytes.
        const std::size_t content = brotli_decompress(slot.compressed).value_or("").size();
        // The precision argument carries the key's length, because the key's bytes need not end in
        // a zero.
        std::printf("%-34.*s %8zu %8zu\n", static_cast<int>(slot.key.size()),
                    as_text(slot.key).data(), slot.compressed.size(), content);
        stored_total += slot.compressed.size();
        content_total += content;
    }
    std::printf("%-34s %8zu %8zu\n\n", "total", stored_total, content_total);
}

} // namespace

int main(int argc, char** argv) {
    print_sizes();
    // Initialize takes its own flags out of argv, so whatever remains is unrecognised and ends the
    // program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
