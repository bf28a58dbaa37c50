#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "services/store/auto_save_timer.hpp"
#include "services/store/store_registry.hpp"

namespace zorvia::services::store {

// File traffic of the service, for tests, benchmarks and diagnostics.
struct StoreStatistics {
    std::atomic<std::uint64_t> file_reads{0};
    std::atomic<std::uint64_t> file_writes{0};
};

// What every store of one service shares. Stores hold it by shared pointer, so it outlives the
// last store even when the service goes first.
struct StoreEnvironment {
    StoreRegistry registry;
    std::shared_ptr<AutoSaveTimers> timers;
    // Sends one "store://change" payload to every page and native listener.
    std::function<void(const nlohmann::ordered_json&)> send_change;
    std::shared_ptr<StoreStatistics> statistics = std::make_shared<StoreStatistics>();
};

} // namespace zorvia::services::store
