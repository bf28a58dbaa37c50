#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/resource_table.hpp"
#include "config/updater_settings.hpp"
#include "core/rfc3339.hpp"
#include "services/updater/http_exchange.hpp"
#include "services/updater/update_manifest.hpp"

namespace zorvia::services::updater {

// What a check that found an update hands its page by resource id: all that a later download and
// installation need. Read, never changed, until the page closes it.
struct UpdateHandle final : bridge::Resource {
    std::string current_version;
    std::string version; // canonical, without a leading "v"
    std::optional<core::Rfc3339Time> date;
    std::optional<std::string> notes;
    PlatformEntry package;
    nlohmann::ordered_json raw_json; // the manifest exactly as received
    HeaderList headers;              // the page's, without the check's automatic Accept
    std::optional<std::string> proxy;
    std::optional<std::chrono::milliseconds> download_timeout;
    config::UpdaterSettings settings;
    std::filesystem::path install_location;
};

// The check's answer for the handle under `rid`, its members in the page API's order.
nlohmann::ordered_json check_reply(bridge::ResourceId rid, const UpdateHandle& handle);

} // namespace zorvia::services::updater
