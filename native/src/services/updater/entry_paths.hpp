#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zorvia::services::updater {

// Where a package entry lands: its path without the first component (the bundle's top folder,
// or "." when the names start with "./"), joined to `root`. Refused, with a text that names the
// entry, when the path is absolute or has a ".." component: nothing may land outside `root`.
std::expected<std::filesystem::path, std::string> entry_target(std::string_view entry_path,
                                                               const std::filesystem::path& root);

// Whether `path`, made lexically normal, is `root` or lies below it.
bool lexically_inside(const std::filesystem::path& path, const std::filesystem::path& root);

// Whether a symbolic link at `link` whose text is `target` points inside `root`, judged on the
// text: absolute targets and targets that climb above `root` are refused.
bool link_text_stays_inside(const std::filesystem::path& link, std::string_view target,
                            const std::filesystem::path& root);

} // namespace zorvia::services::updater
