#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "bridge/service.hpp"
#include "services/store/auto_save_timer.hpp"
#include "services/store/store_environment.hpp"

namespace zorvia::services::store {

// What the service takes from its surroundings; every member left empty gets the running
// program's choice.
struct StoreServiceOptions {
    // The application data folder; default: the platform rule for the configured identifier.
    std::function<std::optional<std::filesystem::path>()> data_folder;
    // Auto-save timer tasks; default: steady timers on the shell's worker threads.
    std::shared_ptr<AutoSaveTimers> timers;
    // Receives the exit step's failure lines; default: nowhere, as the program logs nothing.
    std::function<void(std::string_view)> log;
    // Counts file reads and writes; default: a private counter.
    std::shared_ptr<StoreStatistics> statistics;
};

// Key-value settings for pages, kept in JSON files in the application data folder.
std::unique_ptr<bridge::Service> make_store_service();
std::unique_ptr<bridge::Service> make_store_service(StoreServiceOptions options);

} // namespace zorvia::services::store
