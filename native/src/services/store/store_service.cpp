/*
 * Connects the store commands to the application shell. setup builds the environment that the
 * stores share and creates the catalog, handle passes a call to the command runner and sends back
 * its result, and the exit event asks the same catalog to save. Until setup has run there is no
 * catalog, so calls are declined and exit does nothing.
 */
#include "services/store/store_service.hpp"

#include "config/app_config.hpp"
#include "core/app_paths.hpp"
#include "core/worker_pool.hpp"
#include "services/store/asio_auto_save_timers.hpp"
#include "services/store/change_event.hpp"
#include "services/store/store_catalog.hpp"
#include "services/store/store_commands.hpp"

namespace zorvia::services::store {
namespace {

class StoreService final : public bridge::Service {
public:
    explicit StoreService(StoreServiceOptions options) : options_(std::move(options)) {}

    std::string_view name() const override { return "store"; }

    std::expected<void, std::string> setup(const nlohmann::json* /*settings*/,
                                           bridge::ServiceHost& host) override {
        auto environment = std::make_shared<StoreEnvironment>();
        environment->timers = options_.timers
                                  ? options_.timers
                                  : make_asio_auto_save_timers(host.workers().executor());
        // Without this option the environment keeps the counter made by its own initialiser.
        if (options_.statistics) {
            environment->statistics = options_.statistics;
        }
        // Holds the host by reference, so the host must still exist whenever a store sends a
        // change, even if this service is already gone.
        environment->send_change = [&host](const nlohmann::ordered_json& payload) {
            host.emit_event(change_event_name, payload);
        };
        auto data_folder = options_.data_folder;
        if (!data_folder) {
            // The identifier is copied into the lambda, so later calls do not go back to the
            // host's configuration.
            data_folder = [identifier = host.config().identity.identifier] {
                return core::app_data_folder(identifier);
            };
        }
        catalog_.emplace(std::move(environment), host.app_resources(), std::move(data_folder));
        return {};
    }

    bool handle(bridge::Invocation& call) override {
        if (!catalog_) {
            return false;
        }
        auto result = run_store_command(*catalog_, formats_, call.command, call.args);
        // An unknown command is declined with the responder untouched.
        if (!result) {
            return false;
        }
        call.responder.respond(std::move(*result));
        return true;
    }

    // On the main thread, before the shell empties the resource tables.
    void on_event(bridge::AppEvent event) override {
        if (event == bridge::AppEvent::Exit && catalog_) {
            catalog_->save_all(options_.log);
        }
    }

private:
    StoreServiceOptions options_;
    // Nothing here fills it, so no format can be found by name.
    NamedFormats formats_;
    std::optional<StoreCatalog> catalog_;
};

} // namespace

std::unique_ptr<bridge::Service> make_store_service() {
    return make_store_service(StoreServiceOptions{});
}

std::unique_ptr<bridge::Service> make_store_service(StoreServiceOptions options) {
    return std::make_unique<StoreService>(std::move(options));
}

} // namespace zorvia::services::store
