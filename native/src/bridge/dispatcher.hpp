#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "bridge/invocation.hpp"
#include "bridge/service.hpp"

namespace zorvia::core {
class WorkerPool;
}

namespace zorvia::bridge {

// The application's own commands (names without "plugin:"); returns whether it handled one. They
// are quick and run on the thread the call arrives on.
using CommandRouter = std::function<bool(Invocation&)>;

// Hands admitted calls to their service or to the command router, on the thread each service
// asks for, and answers the "not found" cases.
class Dispatcher {
public:
    explicit Dispatcher(core::WorkerPool& workers) : workers_(workers) {}

    // A later registration replaces an earlier service of the same name.
    void register_service(std::unique_ptr<bridge::Service> service);
    void set_router(CommandRouter router) { router_ = std::move(router); }

    bool has_service(std::string_view name) const;
    void dispatch_to_service(std::string_view service, Invocation call);
    void dispatch_to_router(Invocation call);

    // Services in registration order, for set-up, page scripts and the exit notification.
    template <typename Visit>
    void for_each_service(Visit&& visit) const {
        std::lock_guard lock(mutex_);
        for (const auto& service : services_) {
            visit(*service);
        }
    }

private:
    bridge::Service* find(std::string_view name) const;

    core::WorkerPool& workers_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<bridge::Service>> services_;
    CommandRouter router_;
};

} // namespace zorvia::bridge
