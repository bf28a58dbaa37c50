#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace zorvia::services::updater {

// Refuses when a symbolic link in the unpacked tree at `root` (canonical), followed as the
// system follows it, leads outside `root`. Each link was checked on its own text while
// unpacking; only the whole tree shows a chain such as `a -> b/../..` with `b -> .`.
std::expected<void, std::string> check_links_stay_inside(const std::filesystem::path& root);

} // namespace zorvia::services::updater
