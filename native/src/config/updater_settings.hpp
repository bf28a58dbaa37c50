#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvia::config {

enum class WindowsInstallMode { BasicUi, Quiet, Passive };

struct WindowsInstallerSettings {
    WindowsInstallMode install_mode = WindowsInstallMode::Passive;
    std::vector<std::string> installer_args;
};

// The updater's entry of the service settings, read once when the updater starts.
struct UpdaterSettings {
    std::vector<std::string> endpoints; // normalised URL texts, tried in order
    std::string pubkey;
    bool dangerous_insecure_transport_protocol = false;
    bool dangerous_accept_invalid_certs = false;
    bool dangerous_accept_invalid_hostnames = false;
    std::optional<WindowsInstallerSettings> windows;

    static std::expected<UpdaterSettings, std::string> from_json(const nlohmann::json& value);
};

} // namespace zorvia::config
