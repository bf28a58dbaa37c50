#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zorvia::core {

// The user's home folder: $HOME when set and not empty, else the user database's entry.
std::optional<std::filesystem::path> home_folder();

// Linux: $XDG_DATA_HOME when set and absolute, else home + ".local/share"; then the identifier.
std::optional<std::filesystem::path> app_data_folder(std::string_view identifier);

// Linux: $XDG_CACHE_HOME when set and absolute, else home + ".cache"; then the identifier.
std::optional<std::filesystem::path> app_cache_folder(std::string_view identifier);

// The macOS rule, kept for the other backend: home + "Library/Application Support" + identifier.
std::filesystem::path macos_app_data_folder(const std::filesystem::path& home,
                                            std::string_view identifier);

} // namespace zorvia::core
