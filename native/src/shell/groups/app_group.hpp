#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/service.hpp"
#include "shell/groups/app_listeners.hpp"

namespace zorvia::shell::groups {

// The installer name pages see for a build's package-type marker: "app" when the build has no
// marker, else one of deb, rpm, appimage, msi and nsis.
std::expected<std::string_view, std::string> installer_name(std::string_view package_type);

// Pages' questions about the application ("plugin:app|<command>"): its name, versions,
// identifier and installer, and callbacks for application events.
class AppGroup final : public bridge::Service {
public:
    std::string_view name() const override { return "app"; }
    std::expected<void, std::string> setup(const nlohmann::json* settings,
                                           bridge::ServiceHost& host) override;
    // Answers from memory only.
    bridge::CommandThread command_thread() const override { return bridge::CommandThread::Caller; }
    bool handle(bridge::Invocation& call) override;

    const AppListeners& listeners() const { return listeners_; }

private:
    // Copied once in setup, before any call arrives; read-only afterwards.
    bool set_up_ = false;
    std::string product_name_;
    std::string version_;
    std::string identifier_;
    AppListeners listeners_;
};

std::unique_ptr<bridge::Service> make_app_group();

} // namespace zorvia::shell::groups
