#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/resource_table.hpp"
#include "bridge/service.hpp"
#include "config/app_config.hpp"
#include "core/command_result.hpp"
#include "core/worker_pool.hpp"
#include "services/store/auto_save_timer.hpp"
#include "services/store/store_environment.hpp"
#include "support/test_support.hpp"

namespace zorvia::services::store::testing {

using zorvia::testing::read_text;
using zorvia::testing::TempFolder;
using zorvia::testing::write_text;

// Auto-save timers on a clock that only moves when the test says so; due timers fire on the
// thread that calls advance().
class ManualTimers final : public AutoSaveTimers {
public:
    std::shared_ptr<AutoSaveTimer> start(std::chrono::milliseconds delay,
                                         std::function<void(AutoSaveTimer&)> on_elapsed) override;
    void advance(std::chrono::milliseconds step);
    // Timers started and not yet fired or cancelled.
    std::size_t running() const;
    std::size_t started() const;

private:
    struct Timer;
    mutable std::mutex mutex_;
    std::chrono::milliseconds now_{0};
    std::vector<std::shared_ptr<Timer>> timers_;
};

struct RecordedEvent {
    std::string name;
    nlohmann::json payload;
};

// The parts of the running application that the service uses.
class FakeHost final : public bridge::ServiceHost {
public:
    const config::AppConfig& config() const override { return config_; }
    const config::PackageInfo& package() const override { return package_; }
    bridge::ResourceTable& app_resources() override { return resources_; }
    core::WorkerPool& workers() override { return workers_; }
    // The store consults no scopes and opens nothing on the desktop: reaching these is a fault.
    const acl::AccessGate& access() const override;
    bridge::DesktopPort& desktop() override;
    void emit_event(std::string_view event, const nlohmann::ordered_json& payload) override;

    std::vector<RecordedEvent> events() const;
    void forget_events();

private:
    config::AppConfig config_;
    config::PackageInfo package_;
    bridge::ResourceTable resources_;
    core::WorkerPool workers_{2};
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
};

// Runs one command through the service's entry as the bridge would, and returns its answer.
CommandResult call(bridge::Service& service, std::string_view command, nlohmann::json args);

// A store service on a temporary data folder, with manual timers, counted file traffic and a
// captured log.
class StoreHarness {
public:
    explicit StoreHarness(bool manual_timers = true);
    ~StoreHarness();

    CommandResult call(std::string_view command, nlohmann::json args);
    // "load" that must succeed.
    bridge::ResourceId load(std::string_view path, nlohmann::json options = nullptr);
    // The exit notification, then the shell emptying its table, as at the end of a run.
    void exit();

    const std::filesystem::path& data_folder() const { return data_folder_; }
    std::filesystem::path file(std::string_view name) const { return data_folder_ / name; }
    ManualTimers& timers() { return *timers_; }
    FakeHost& host() { return *host_; }
    std::uint64_t writes() const { return statistics_->file_writes.load(); }
    std::uint64_t reads() const { return statistics_->file_reads.load(); }
    std::vector<std::string> log() const;
    // Events of "store://change" only, payloads in arrival order.
    std::vector<nlohmann::json> changes() const;

private:
    TempFolder root_;
    std::filesystem::path data_folder_;
    std::shared_ptr<ManualTimers> timers_ = std::make_shared<ManualTimers>();
    std::shared_ptr<StoreStatistics> statistics_ = std::make_shared<StoreStatistics>();
    std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<FakeHost> host_;
    std::unique_ptr<bridge::Service> service_;
};

} // namespace zorvia::services::store::testing
