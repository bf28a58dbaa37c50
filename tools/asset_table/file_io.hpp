#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zorvia::tools {

std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Writes the whole file, creating its parent folders.
std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            std::string_view content);

} // namespace zorvia::tools
