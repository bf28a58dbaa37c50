#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorvia::shell::groups {

// Reads a file a page names, which must lie inside `folder` (the app data folder). A relative
// name is taken from that folder. Containment is judged on the real path, with ".." and every
// symbolic link resolved, so neither can lead outside. A file outside is refused before its
// existence is looked at, so a page cannot probe the rest of the disk; a file inside that cannot
// be read gives the system's error text; only regular files of at most `max_bytes` are read.
std::expected<std::vector<std::uint8_t>, std::string>
read_app_data_file(const std::filesystem::path& folder, std::string_view requested,
                   std::size_t max_bytes);

} // namespace zorvia::shell::groups
