#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/desktop_port.hpp"
#include "bridge/invocation.hpp"
#include "bridge/resource_table.hpp"

namespace zorvia::core {
class WorkerPool;
}
namespace zorvia::acl {
class AccessGate;
}
namespace zorvia::config {
struct AppConfig;
struct PackageInfo;
} // namespace zorvia::config

namespace zorvia::bridge {

// What a service may use of the running application. Services never see the shell itself.
class ServiceHost {
public:
    virtual ~ServiceHost() = default;
    virtual const config::AppConfig& config() const = 0;
    virtual const config::PackageInfo& package() const = 0;
    virtual ResourceTable& app_resources() = 0;
    virtual core::WorkerPool& workers() = 0;
    // The access authority, for services that consult their scopes.
    virtual const acl::AccessGate& access() const = 0;
    virtual DesktopPort& desktop() = 0;
    // Sends a page event to every page and native listener; members keep their order.
    virtual void emit_event(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

struct PageScript {
    std::string source;
    bool top_frame_only = true;
};

enum class AppEvent { Exit };

// Where a service's commands run. Calls arrive on the main thread; commands that never block
// (no file or network access, no waiting on locks held across I/O) answer there at once, which
// saves two thread hops per call. Everything else runs on the worker pool.
enum class CommandThread { Caller, Worker };

// One native service behind the bridge: pages reach its commands as "plugin:<name>|<command>".
class Service {
public:
    virtual ~Service() = default;
    virtual std::string_view name() const = 0;

    // `settings` is the service's entry of the service settings, or null when it has none.
    virtual std::expected<void, std::string> setup(const nlohmann::json* settings,
                                                   ServiceHost& host) = 0;

    virtual std::optional<PageScript> page_script() const { return std::nullopt; }

    virtual CommandThread command_thread() const { return CommandThread::Worker; }

    // Runs on the thread command_thread() names. Returns false when the service does not know the
    // command; when it returns true it has answered, or will answer, through the call's responder.
    virtual bool handle(Invocation& call) = 0;

    // Exit arrives on the main thread before the resource tables are emptied.
    virtual void on_event(AppEvent /*event*/) {}
};

} // namespace zorvia::bridge
