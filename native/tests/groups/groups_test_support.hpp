#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/invocation.hpp"
#include "bridge/resource_table.hpp"
#include "bridge/service.hpp"
#include "config/app_config.hpp"
#include "core/command_result.hpp"
#include "core/worker_pool.hpp"
#include "support/test_support.hpp"

namespace zorvia::shell::groups::testing {

using zorvia::testing::ScopedEnvironment;
using zorvia::testing::TempFolder;
using zorvia::testing::write_text;

// The parts of the running application a command group reads.
class FakeHost final : public bridge::ServiceHost {
public:
    const config::AppConfig& config() const override { return config_; }
    const config::PackageInfo& package() const override { return package_; }
    bridge::ResourceTable& app_resources() override { return resources_; }
    core::WorkerPool& workers() override { return workers_; }
    // The groups consult no scope and hand nothing to the desktop; a call here is a fault.
    const acl::AccessGate& access() const override {
        throw std::logic_error("a command group asked for the access gate");
    }
    bridge::DesktopPort& desktop() override {
        throw std::logic_error("a command group asked for the desktop");
    }
    void emit_event(std::string_view event, const nlohmann::ordered_json& payload) override {
        events.emplace_back(std::string(event), payload);
    }

    config::AppConfig config_;
    config::PackageInfo package_;
    // Every event sent to the pages, in order.
    std::vector<std::pair<std::string, nlohmann::ordered_json>> events;

private:
    bridge::ResourceTable resources_;
    core::WorkerPool workers_{1};
};

// What one call through Service::handle gave.
struct CallOutcome {
    bool handled = false;
    // How often the responder's sink ran before handle returned, and with what.
    int answers = 0;
    std::optional<CommandResult> answer;
    // Still unanswered when handle returned.
    bool pending = false;
};

CallOutcome call(bridge::Service& group, std::string_view command, nlohmann::json args,
                 std::shared_ptr<bridge::WebviewPort> webview = nullptr);

// The answer of a call that must be handled and answered exactly once; fails the test otherwise.
CommandResult answer_of(bridge::Service& group, std::string_view command, nlohmann::json args,
                        std::shared_ptr<bridge::WebviewPort> webview = nullptr);

} // namespace zorvia::shell::groups::testing

// Readable answers in test failures. CommandResult is a std::expected over a JSON value, so the
// JSON library's namespace is the one argument-dependent lookup searches besides std.
namespace nlohmann {
void PrintTo(const zorvia::CommandResult& result, std::ostream* out);
} // namespace nlohmann
