/*
 * Keeps the registered services and routes each call to one of them or to the router. The lock
 * guards the service list, not the running of a command.
 */
#include "bridge/dispatcher.hpp"

#include <algorithm>

#include "core/worker_pool.hpp"

namespace zorvia::bridge {

void Dispatcher::register_service(std::unique_ptr<bridge::Service> service) {
    std::lock_guard lock(mutex_);
    // Erasing before adding keeps names unique and puts a replacement at the end of the visiting
    // order.
    std::erase_if(services_,
                  [&](const auto& existing) { return existing->name() == service->name(); });
    services_.push_back(std::move(service));
}

// The caller must hold `mutex_`; it is not recursive, so locking again here would deadlock.
bridge::Service* Dispatcher::find(std::string_view name) const {
    const auto found = std::ranges::find_if(
        services_, [&](const auto& service) { return service->name() == name; });
    return found == services_.end() ? nullptr : found->get();
}

bool Dispatcher::has_service(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return find(name) != nullptr;
}

void Dispatcher::dispatch_to_service(std::string_view name, Invocation call) {
    bridge::Service* service = nullptr;
    {
        // Released before the handler runs, so a handler on this thread can call `has_service`
        // without deadlock.
        std::lock_guard lock(mutex_);
        service = find(name);
    }
    if (service == nullptr) {
        call.responder.respond(command_error("plugin " + std::string(name) + " not found"));
        return;
    }
    const auto run = [service](Invocation& call) {
        if (!service->handle(call)) {
            call.responder.respond(command_error("Command " + call.command + " not found"));
        }
    };
    if (service->command_thread() == bridge::CommandThread::Caller) {
        run(call);
        return;
    }
    // Services live until the application ends, after the pool has been joined.
    workers_.post([run, call = std::move(call)]() mutable { run(call); });
}

void Dispatcher::dispatch_to_router(Invocation call) {
    // An empty router counts as not handling the command, since calling it would throw.
    if (!router_ || !router_(call)) {
        call.responder.respond(command_error("Command " + call.name + " not found"));
    }
}

} // namespace zorvia::bridge
