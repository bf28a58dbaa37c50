#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace zorvia::services::updater {

// The executable inside a Linux bundle.
inline constexpr std::string_view bundle_executable = "zorvia_desktop";

// Refuses an unpacked tree that is not a bundle, before the installed one is touched: it must
// hold the marker file and the executable at its top.
std::expected<void, std::string> check_bundle_contents(const std::filesystem::path& root);

} // namespace zorvia::services::updater
