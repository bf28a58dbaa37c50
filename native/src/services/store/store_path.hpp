#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorvia::services::store {

// Joins a page's store path to the application data folder. The page's path must be relative,
// non-empty, free of ".." components and name a file; anything else is refused with a text that
// says why. No data folder (no home folder) gives "unknown path". The result is normalised
// (repeated separators and "." components dropped), so that it can key the store registry.
std::expected<std::filesystem::path, std::string>
resolve_store_path(const std::optional<std::filesystem::path>& data_folder, std::string_view path);

} // namespace zorvia::services::store
