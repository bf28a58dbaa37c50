#pragma once

#include <functional>
#include <string>

#include "bridge/invocation.hpp"
#include "services/updater/http_engine.hpp"
#include "services/updater/package_install.hpp"

namespace zorvia::services::updater {

// What the package commands need of the updater service.
struct PackageCommandContext {
    HttpEngine& engine;
    // Runs blocking work (signature checks over whole packages, installations) off the network
    // thread.
    std::function<void(std::function<void()>)> on_worker;
    std::string user_agent;
    InstallSystem install_system;
};

enum class AfterDownload { KeepHandle, Install };

// `download` and `download_and_install`: fetch the package of an update handle with progress
// over the page's channel, check its signature, then keep it under a new download handle or
// install it.
void run_download(bridge::Invocation& call, const PackageCommandContext& context,
                  AfterDownload after);

// `install`: installs a download handle's package at an update handle's install location.
void run_install(bridge::Invocation& call, const InstallSystem& install_system);

} // namespace zorvia::services::updater
