#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace zorvia::services::updater {

inline constexpr std::string_view no_install_location =
    "Failed to determine updater package extract path.";

// The marker file that makes a folder an installed bundle the updater may replace.
inline constexpr std::string_view bundle_marker = "zorvia.bundle";

// The running executable's path as the kernel gives it: absolute and canonical, so a start
// through a symbolic link still finds the real bundle.
std::expected<std::filesystem::path, std::string> running_executable();

// On Linux: the executable's folder, when it carries the bundle marker.
std::expected<std::filesystem::path, std::string>
linux_install_location(const std::filesystem::path& executable);

// On macOS: refused when the executable's path or any folder on it is a symbolic link
// (`is_symlink` says which are).
std::expected<void, std::string>
refuse_symbolic_links(const std::filesystem::path& executable,
                      const std::function<bool(const std::filesystem::path&)>& is_symlink);

// On macOS: the executable's folder, or for ".../X.app/Contents/MacOS/exe" the bundle X.app.
std::expected<std::filesystem::path, std::string>
macos_install_location(const std::filesystem::path& canonical_executable);

} // namespace zorvia::services::updater
