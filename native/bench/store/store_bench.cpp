// Throughput of the settings store through its command entry, and the cost of writing.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bridge/invocation.hpp"
#include "config/app_config.hpp"
#include "core/worker_pool.hpp"
#include "services/store/settings_format.hpp"
#include "services/store/store_service.hpp"

namespace {

using namespace zorvia;
using nlohmann::json;

// Runs the store service without a window: each benchmark builds its own Bench, which creates a
// temporary folder, sets up the service with this host and sends it commands the way the bridge
// would. A load answers with a resource id, and the later get, set and save calls have to pass
// that id back. The service and the benchmark share one statistics object, through which the burst
// benchmark sees how many file writes happened. One benchmark leaves the service out and times the
// settings writer directly.
class BenchHost final : public bridge::ServiceHost {
public:
    const config::AppConfig& config() const override { return config_; }
    const config::PackageInfo& package() const override { return package_; }
    bridge::ResourceTable& app_resources() override { return resources_; }
    core::WorkerPool& workers() override { return workers_; }
    // Never used by the store.
    const acl::AccessGate& access() const override { std::abort(); }
    bridge::DesktopPort& desktop() override { std::abort(); }
    void emit_event(std::string_view /*event*/,
                    const nlohmann::ordered_json& /*payload*/) override {}

private:
    config::AppConfig config_;
    config::PackageInfo package_;
    bridge::ResourceTable resources_;
    core::WorkerPool workers_{2};
};

// The store service on a fresh temporary data folder, with real timers on real workers.
class Bench {
public:
    Bench() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zorvia-store-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable
        // string, and only afterwards does it hold the real folder name.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        folder_ = pattern;
        services::store::StoreServiceOptions options;
        // The callback owns a copy of the path, so it doesn't depend on the Bench object's address
        // or lifetime.
        options.data_folder = [folder = folder_] { return std::optional(folder); };
        options.statistics = statistics_;
        service_ = services::store::make_store_service(std::move(options));
        // A constructor can't return a failure, and without a working service there is nothing to
        // measure, so the process ends here.
        if (!service_->setup(nullptr, host_)) {
            std::abort();
        }
    }
    // The order matters: resources are dropped and the workers stopped before the folder they may
    // write to is removed. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    ~Bench() {
        host_.app_resources().clear();
        host_.workers().stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // Turns the responder's callback into a return value. The responder writes to a local variable
    // by reference, so this works only for commands that answer before handle returns. A missing
    // or failed result becomes the string "error", which callers must tell apart themselves.
    json call(std::string_view command, json args) {
        json answer;
        bridge::Invocation invocation{
            .name = "plugin:store|" + std::string(command),
            .command = std::string(command),
            .args = std::move(args),
            .origin = acl::CallerOrigin::local("zorvia://localhost/"),
            .grants = {},
            .webview = nullptr,
            .responder = bridge::Responder([&answer](std::optional<CommandResult> result) {
                if (result && *result) {
                    answer = std::move(**result);
                } else {
                    answer = json("error");
                }
            }),
        };
        service_->handle(invocation);
        return answer;
    }

    std::uint32_t load(const json& options) {
        // An "error" answer is a string, so get throws a type error here and a failed load can't
        // be taken for an id.
        return call("load", {{"path", "settings.json"}, {"options", options}}).get<std::uint32_t>();
    }

    std::uint64_t writes() const { return statistics_->file_writes.load(); }
    std::uintmax_t file_size() const {
        return std::filesystem::file_size(folder_ / "settings.json");
    }

private:
    std::filesystem::path folder_;
    BenchHost host_;
    std::shared_ptr<services::store::StoreStatistics> statistics_ =
        std::make_shared<services::store::StoreStatistics>();
    // Declared after host_ and therefore destroyed before it, so the host that setup received by
    // reference outlives the service.
    std::unique_ptr<bridge::Service> service_;
};

std::string key_of(std::size_t i) {
    return "key_" + std::to_string(i);
}

// Writes key_0 up to key_(keys - 1), one set command each, all with the same value.
void fill(Bench& bench, std::uint32_t rid, std::size_t keys, const json& value) {
    for (std::size_t i = 0; i < keys; ++i) {
        bench.call("set", {{"rid", rid}, {"key", key_of(i)}, {"value", value}});
    }
}

void BM_GetOnAThousandKeys(benchmark::State& state) {
    Bench bench;
    // With auto-save off, no write started by the fill can fall into the timed loop.
    const auto rid = bench.load({{"autoSave", false}});
    fill(bench, rid, 1000, {{"theme", "dark"}, {"size", 14}});
    std::size_t i = 0;
    for (auto _ : state) {
        // The counter wraps over the filled keys, so request 1,000 asks for key_0 again and each
        // lookup hits. Building the key and the arguments is part of the measured time.
        benchmark::DoNotOptimize(bench.call("get", {{"rid", rid}, {"key", key_of(i++ % 1000)}}));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetOnAThousandKeys);

// arg 0: auto-save off; arg 1: the default auto-save, whose timer each set restarts.
void BM_SetOnAThousandKeys(benchmark::State& state) {
    Bench bench;
    const auto rid = bench.load(state.range(0) == 0 ? json{{"autoSave", false}} : json::object());
    fill(bench, rid, 1000, 0);
    std::size_t i = 0;
    for (auto _ : state) {
        // Using the counter as the value makes nearly every set a real change: key_1 goes from 0
        // to 1, and to 1,001 on the next pass.
        bench.call("set", {{"rid", rid}, {"key", key_of(i % 1000)}, {"value", i}});
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetOnAThousandKeys)->Arg(0)->Arg(1);

// One "save" of a store of about 1 MB: 1,000 entries of 1 KB objects.
void BM_SaveOneMegabyte(benchmark::State& state) {
    Bench bench;
    const auto rid = bench.load({{"autoSave", false}});
    fill(bench, rid, 1000, {{"text", std::string(1000, 'x')}, {"n", 1.5}});
    for (auto _ : state) {
        bench.call("save", {{"rid", rid}});
    }
    // Uses the size of the file on disk, which includes keys and punctuation, and can be read only
    // after a save has created the file.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bench.file_size()));
}
BENCHMARK(BM_SaveOneMegabyte)->Unit(benchmark::kMillisecond);

// The writer alone on the same 1 MB of entries: the CPU part of a save.
void BM_WriteOneMegabyteOfSettings(benchmark::State& state) {
    services::store::Entries entries;
    for (std::size_t i = 0; i < 1000; ++i) {
        entries[key_of(i)] = {{"text", std::string(1000, 'x')}, {"n", 1.5}};
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto written = services::store::write_settings(entries);
        // Kept outside the loop because the written text dies with each round. The entries don't
        // change, so the last size holds for all rounds.
        bytes = written->size();
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteOneMegabyteOfSettings)->Unit(benchmark::kMillisecond);

// 10,000 sets as fast as a page can send them, then the wait for the auto-save: exactly one
// write per burst, or the benchmark fails.
void BM_BurstOfTenThousandSets(benchmark::State& state) {
    Bench bench;
    const auto rid = bench.load({{"autoSave", 100}});
    for (auto _ : state) {
        // The counter keeps growing across bursts, so each burst is measured from its own starting
        // value.
        const auto before = bench.writes();
        for (std::size_t i = 0; i < 10'000; ++i) {
            bench.call("set", {{"rid", rid}, {"key", key_of(i % 1000)}, {"value", i}});
        }
        // Leaves as soon as one write is counted, so the cost computed below is at least 1 and any
        // other value than 1 means extra writes.
        while (bench.writes() == before) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Long enough for a second write to show if one were coming; not part of the cost.
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        state.ResumeTiming();
        const auto cost = bench.writes() - before;
        state.counters["writes_per_burst"] = static_cast<double>(cost);
        if (cost != 1) {
            state.SkipWithError("a burst of 10,000 sets cost more than one write");
            // SkipWithError only marks the run as failed; the break is what leaves the loop.
            break;
        }
    }
}
// Much of a burst is spent waiting for a write on another thread, which the CPU time of this
// thread would not show, so real time is reported.
BENCHMARK(BM_BurstOfTenThousandSets)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
