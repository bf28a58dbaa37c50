#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/semver.hpp"
#include "services/updater/check_options.hpp"
#include "services/updater/http_engine.hpp"
#include "services/updater/platform_choice.hpp"
#include "services/updater/update_manifest.hpp"

namespace zorvia::services::updater {

// The updater's fixed state for every check.
struct CheckSetup {
    std::vector<std::string> endpoints; // normalised URL texts, in order
    core::SemVer current_version;
    BuildTarget target;
    std::string user_agent;
};

// A release newer than the running one (or different, with downgrades allowed), with the
// package that fits this machine.
struct FoundUpdate {
    nlohmann::ordered_json raw; // the manifest exactly as received
    UpdateManifest manifest;
    PlatformEntry entry;
};

// nullopt: no update. The failure is the text the page sees.
using CheckOutcome = std::expected<std::optional<FoundUpdate>, std::string>;

// Hands work on to the executor the check continues on (never the network thread).
using Continuation = std::function<void(std::function<void()>)>;

// Asks the feed endpoints in order until one gives a manifest (or a 204: no update), then decides
// whether the release is an update and chooses its package. `done` runs exactly once, through
// `continue_on`.
void run_update_check(const CheckSetup& setup, CheckOptions options, HttpEngine& engine,
                      Continuation continue_on, std::function<void(CheckOutcome)> done);

} // namespace zorvia::services::updater
