/*
 * Picks the manifest entry whose package fits a machine. The target made from build settings
 * yields an ordered list of keys, and the lookup tries them from the most specific to the least. A
 * key named by the page takes the place of that list, so a miss there is an error with no fallback
 * to the build's own keys.
 */
#include "services/updater/platform_choice.hpp"

#include <array>

#include "config/build_settings.hpp"

namespace zorvia::services::updater {

std::vector<std::string> BuildTarget::fallback_keys() const {
    // The order is the preference: linux, x86_64 and deb give linux-x86_64-deb, then linux-x86_64,
    // so a package for the exact installer wins over a general one.
    return {os + "-" + arch + "-" + installer, os + "-" + arch};
}

std::string_view installer_for_package_type(std::string_view package_type) {
    constexpr std::array<std::string_view, 5> known{"deb", "rpm", "appimage", "msi", "nsis"};
    for (const auto name : known) {
        if (name == package_type) {
            // Returns the table's literal, not the argument, so the view stays valid after the
            // caller's string is gone.
            return name;
        }
    }
    return "app";
}

BuildTarget this_build_target() {
#if defined(__APPLE__)
    constexpr std::string_view os = "darwin";
#else
    constexpr std::string_view os = "linux";
#endif
    return {std::string(os), std::string(config::build::architecture),
            std::string(installer_for_package_type(config::build::package_type))};
}

std::expected<PlatformEntry, std::string>
choose_platform(const UpdateManifest& manifest, const std::optional<std::string>& page_key,
                const BuildTarget& target) {
    const auto entry_for = [&](const std::string& key) -> std::optional<PlatformEntry> {
        if (!manifest.platforms) {
            return manifest.flat;
        }
        const auto found = manifest.platforms->find(key);
        // The entry is copied out of the map, so moving from the result below leaves the manifest
        // intact.
        return found == manifest.platforms->end() ? std::nullopt : std::optional(found->second);
    };
    if (page_key) {
        if (auto entry = entry_for(*page_key)) {
            return std::move(*entry);
        }
        return std::unexpected("the platform `" + *page_key +
                               "` was not found in the response `platforms` object");
    }
    const auto keys = target.fallback_keys();
    for (const auto& key : keys) {
        if (auto entry = entry_for(key)) {
            return std::move(*entry);
        }
    }
    std::string listed = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        listed += (i == 0 ? "\"" : ", \"") + keys[i] + "\"";
    }
    return std::unexpected("None of the fallback platforms `" + listed +
                           "]` were found in the response `platforms` object");
}

} // namespace zorvia::services::updater
