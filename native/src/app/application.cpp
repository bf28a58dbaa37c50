/*
 * Assembles the application and connects its parts. The builder makes the bridge key and the
 * access gate, constructs the application from them, then sets up each registered service and
 * moves it into the dispatcher; the first failure ends the build with its error text. The built-in
 * groups join the same dispatcher through a separate step. From then on the dispatcher's services
 * are the shared source for page scripts and for the exit notice.
 */
#include "app/application.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "app/access.hpp"
#include "app/asset_serving.hpp"
#include "app/page_scripts.hpp"
#include "bridge/bridge_groups.hpp"
#include "core/os_random.hpp"
#include "js/embedded_scripts.hpp"
#include "shell/groups/app_group.hpp"
#include "shell/groups/path_group.hpp"

namespace zorvia::app {
namespace {

// A fresh 128-bit key per run, as hex; only the bridge world ever sees it.
std::expected<std::string, std::string> make_bridge_key() {
    // Each byte becomes two digits, high half first: 0xA7 gives "a7", so 16 bytes make a key of 32
    // characters. If the random source fails there is no key, and the build stops.
    std::array<std::byte, 16> bytes{};
    if (auto filled = core::fill_random(bytes); !filled) {
        return std::unexpected(filled.error());
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (const std::byte byte : bytes) {
        key += digits[std::to_integer<unsigned>(byte) >> 4U];
        key += digits[std::to_integer<unsigned>(byte) & 0xFU];
    }
    return key;
}

// The precision argument bounds the output because a string view need not end in a null character.
void write_diagnostic(std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

} // namespace

// The old service is erased before the new one is appended, so a replacement moves to the end:
// registering a, b and then a again leaves b, a. `build` sets services up in that order.
ApplicationBuilder& ApplicationBuilder::register_service(std::unique_ptr<bridge::Service> service) {
    std::erase_if(services_,
                  [&](const auto& existing) { return existing->name() == service->name(); });
    services_.push_back(std::move(service));
    return *this;
}

ApplicationBuilder& ApplicationBuilder::set_router(bridge::CommandRouter router) {
    router_ = std::move(router);
    return *this;
}

std::expected<std::unique_ptr<Application>, std::string>
ApplicationBuilder::build(GeneratedContext context) {
    auto key = make_bridge_key();
    if (!key) {
        return std::unexpected(key.error());
    }
    // Must come before the context is moved into the application below.
    auto gate = make_access_gate(context);
    if (!gate) {
        return std::unexpected(gate.error());
    }
    auto application =
        std::make_unique<Application>(std::move(context), std::move(*gate), std::move(*key));
    application->dispatcher_.set_router(std::move(router_));
    // Setup runs while the builder still owns the service, so one that fails is never registered.
    // A service without an entry in the configuration receives a null settings pointer.
    for (auto& service : services_) {
        const auto settings = application->config().service_settings.find(service->name());
        const nlohmann::json* entry =
            settings == application->config().service_settings.end() ? nullptr : &settings->second;
        if (auto ready = service->setup(entry, *application); !ready) {
            return std::unexpected(ready.error());
        }
        application->dispatcher_.register_service(std::move(service));
    }
    // The loop has moved the services out and left null pointers behind; clearing drops them, so a
    // later registration doesn't call `name()` on one.
    services_.clear();
    return application;
}

// Members are initialised in the order of their declaration. `serving_` is built from the member
// `context_`, since the parameter has already been moved from, and `calls_` comes last because it
// takes the key, the gate and the dispatcher.
Application::Application(GeneratedContext context, std::unique_ptr<acl::AccessGate> gate,
                         std::string bridge_key)
    : context_(std::move(context)), gate_(std::move(gate)), bridge_key_(std::move(bridge_key)),
      serving_(make_serve_context(context_)), desktop_(shell::make_platform_desktop()),
      dispatcher_(workers_), calls_(bridge_key_, *gate_, dispatcher_, write_diagnostic) {}

Application::~Application() {
    // Running tasks may still answer; they finish before the services go away.
    workers_.stop();
}

std::expected<void, std::string> Application::run() {
    return shell::run_platform_shell(*this);
}

// Backend groups are placed between the event group and the app group. The first setup failure is
// returned at once; groups before it are already registered by then.
std::expected<void, std::string>
Application::install_builtin_groups(std::vector<std::unique_ptr<bridge::Service>> backend_groups) {
    std::vector<std::unique_ptr<bridge::Service>> groups;
    groups.push_back(shell::groups::make_path_group());
    groups.push_back(bridge::make_event_group(events_));
    for (auto& group : backend_groups) {
        groups.push_back(std::move(group));
    }
    groups.push_back(shell::groups::make_app_group());
    groups.push_back(bridge::make_resources_group());
    // Runs after the backend groups are in the list, so a placeholder is added just for names they
    // left open: with a backend "menu", only "image" and "tray" get one.
    for (const char* name : {"image", "menu", "tray"}) {
        const bool provided = std::ranges::any_of(
            groups, [name](const auto& group) { return group->name() == name; });
        if (!provided) {
            groups.push_back(bridge::make_unavailable_group(name));
        }
    }
    // Built-in groups have no configuration entry, hence the null settings.
    for (auto& group : groups) {
        if (auto ready = group->setup(nullptr, *this); !ready) {
            return ready;
        }
        dispatcher_.register_service(std::move(group));
    }
    return {};
}

void Application::emit_event(std::string_view event, const nlohmann::ordered_json& payload) {
    events_.emit(event, payload);
}

std::vector<shell::InjectedScript>
Application::injected_scripts(std::string_view window_label, std::string_view webview_label) const {
    PageScriptInputs inputs{
        .bridge_key = bridge_key_,
        .window_label = window_label,
        .webview_label = webview_label,
        .os_name = "linux",
        .service_scripts = {},
        .page_api_scripts = {std::string(js::api_opener()), std::string(js::api_sql()),
                             std::string(js::api_store()), std::string(js::api_updater())},
    };
    // Services that return no script add nothing to the list.
    dispatcher_.for_each_service([&](const bridge::Service& service) {
        if (auto script = service.page_script()) {
            inputs.service_scripts.push_back(std::move(*script));
        }
    });
    return compose_page_scripts(inputs);
}

shell::SchemeResponse Application::serve_app_request(std::string_view url) const {
    return serve_embedded_asset(serving_, url);
}

void Application::on_exit() {
    // Services hear of the exit before the resources are cleared, so their handlers can still
    // reach `app_resources()`.
    dispatcher_.for_each_service(
        [](bridge::Service& service) { service.on_event(bridge::AppEvent::Exit); });
    app_resources_.clear();
}

} // namespace zorvia::app
