#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "core/command_args.hpp"
#include "services/updater/http_exchange.hpp"

namespace zorvia::services::updater {

// What a page may set for one check.
struct CheckOptions {
    HeaderList headers;                               // checked, a later name replacing an earlier
    std::optional<std::chrono::milliseconds> timeout; // each feed request as a whole
    std::optional<std::string> proxy;                 // parsed as a URL
    std::optional<std::string> target;                // a platform key
    bool allow_downgrades = false;
};

// Reads the options in the order they take effect: headers, timeout, proxy, target,
// allowDowngrades. Wrong shapes get the bridge's argument texts; bad header names and values
// and proxies that are no URL get the check's own texts.
std::expected<CheckOptions, std::string> read_check_options(const core::CommandArgs& args);

} // namespace zorvia::services::updater
