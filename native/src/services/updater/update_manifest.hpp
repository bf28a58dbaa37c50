#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/rfc3339.hpp"
#include "core/semver.hpp"

namespace zorvia::services::updater {

// Where one platform's update package is, and its release signature.
struct PlatformEntry {
    std::string url; // as the feed wrote it; checked to parse as a URL
    std::string signature;

    bool operator==(const PlatformEntry&) const = default;
};

// A release feed's answer. The map form lists an entry per platform key; the flat form has one
// entry that serves every key.
struct UpdateManifest {
    core::SemVer version;
    std::optional<std::string> notes;
    std::optional<core::Rfc3339Time> pub_date;
    std::optional<std::map<std::string, PlatformEntry, std::less<>>> platforms;
    std::optional<PlatformEntry> flat;
};

// Reads a feed's JSON value as a manifest, or says why it is none, in the words a page sees.
std::expected<UpdateManifest, std::string>
read_update_manifest(const nlohmann::ordered_json& value);

} // namespace zorvia::services::updater
