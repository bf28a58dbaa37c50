#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/updater/update_manifest.hpp"

namespace zorvia::services::updater {

// The machine a package must fit: operating system, architecture and installer names.
struct BuildTarget {
    std::string os;
    std::string arch;
    std::string installer;

    // "os-arch-installer", then "os-arch".
    std::vector<std::string> fallback_keys() const;
};

// This program's own target: the system it was built for, the build's architecture and the
// installer named by the build's package-type marker.
BuildTarget this_build_target();

// The updater's installer name for a package-type marker: the known types by name, "app" for
// any other marker (the bundle this program updates itself as).
std::string_view installer_for_package_type(std::string_view package_type);

// The manifest's entry for this machine: the page's key alone when it gives one, else the first
// fallback key that has an entry. A flat manifest answers every key.
std::expected<PlatformEntry, std::string>
choose_platform(const UpdateManifest& manifest, const std::optional<std::string>& page_key,
                const BuildTarget& target);

} // namespace zorvia::services::updater
