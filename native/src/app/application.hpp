/*
 * Holds the running application and the builder that creates it. Services and the router are
 * collected first, `build` consumes them, and `run` then passes the finished object to the
 * platform shell. The application serves as host to two sides: services reach configuration,
 * workers, resources and the desktop through it, while the shell obtains scripts and assets from
 * it and delivers page messages, which go on to the call handler. The parts it owns depend on each
 * other, so their declaration order matters.
 */
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "acl/access_gate.hpp"
#include "app/generated_context.hpp"
#include "assets/serve_context.hpp"
#include "bridge/call_handler.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/event_hub.hpp"
#include "bridge/resource_table.hpp"
#include "bridge/service.hpp"
#include "core/worker_pool.hpp"
#include "shell/shell.hpp"

namespace zorvia::app {

// Declared ahead because `build` names it in its return type.
class Application;

// Collects the services and the command router, then builds the application from the context.
class ApplicationBuilder {
public:
    // A later registration replaces an earlier service of the same name.
    ApplicationBuilder& register_service(std::unique_ptr<bridge::Service> service);
    ApplicationBuilder& set_router(bridge::CommandRouter router);
    std::expected<std::unique_ptr<Application>, std::string> build(GeneratedContext context);

private:
    std::vector<std::unique_ptr<bridge::Service>> services_;
    bridge::CommandRouter router_;
};

class Application final : public bridge::ServiceHost, public shell::ShellHost {
public:
    // `gate` must not be null: the constructor dereferences it to set up the call handler.
    Application(GeneratedContext context, std::unique_ptr<acl::AccessGate> gate,
                std::string bridge_key);
    ~Application() override;

    // Runs the shell's event loop until the last window closes.
    std::expected<void, std::string> run();

    // bridge::ServiceHost
    const config::AppConfig& config() const override { return context_.config; }
    const config::PackageInfo& package() const override { return context_.package; }
    bridge::ResourceTable& app_resources() override { return app_resources_; }
    core::WorkerPool& workers() override { return workers_; }
    const acl::AccessGate& access() const override { return *gate_; }
    bridge::DesktopPort& desktop() override { return *desktop_; }
    void emit_event(std::string_view event, const nlohmann::ordered_json& payload) override;

    // shell::ShellHost
    std::string_view default_icon_rgba() const override { return context_.default_icon_rgba; }
    std::vector<shell::InjectedScript>
    injected_scripts(std::string_view window_label, std::string_view webview_label) const override;
    shell::SchemeResponse serve_app_request(std::string_view url) const override;
    void on_page_message(bridge::PageMessage message) override {
        calls_.handle(std::move(message));
    }
    std::expected<void, std::string>
    install_builtin_groups(std::vector<std::unique_ptr<bridge::Service>> backend_groups) override;
    void on_page_navigated(std::string_view webview_label) override {
        events_.forget_webview(webview_label);
    }
    void on_exit() override;

    bridge::Dispatcher& dispatcher() { return dispatcher_; }
    const GeneratedContext& context() const { return context_; }

private:
    // The builder places the router and the services directly into `dispatcher_`.
    friend class ApplicationBuilder;

    // Declaration order is construction order, and destruction runs in reverse. `context_` stays
    // ahead of `serving_`, which is computed from it.
    GeneratedContext context_;
    std::unique_ptr<acl::AccessGate> gate_;
    std::string bridge_key_;
    assets::ServeContext serving_;
    std::unique_ptr<bridge::DesktopPort> desktop_;
    // Stays ahead of `dispatcher_`, which takes the pool in its constructor. The application's
    // destructor stops the pool first, while the members are all still alive.
    core::WorkerPool workers_;
    bridge::ResourceTable app_resources_;
    bridge::EventHub events_;
    bridge::Dispatcher dispatcher_;
    // Needs `bridge_key_`, `gate_` and `dispatcher_` to be constructed already, so it stays last.
    bridge::CallHandler calls_;
};

} // namespace zorvia::app
