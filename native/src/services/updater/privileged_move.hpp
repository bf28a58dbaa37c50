#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zorvia::services::updater {

inline constexpr std::string_view privileged_move_failed = "Failed to move the new app into place";

// Replaces the bundle at `install_location` with `new_tree` through `runner` (pkexec, which asks
// for an administrator's password): the bundle goes to `backup` (a fresh name beside it), the
// new tree takes its place, and only then is the backup removed; when the new tree cannot be
// moved in, the bundle is moved back. Paths reach the shell as arguments, never as script text.
// Failing to start, a refusal, a cancelled dialog (exit 126) or a failed move all give
// privileged_move_failed.
std::expected<void, std::string> privileged_move(const std::string& runner,
                                                 const std::filesystem::path& install_location,
                                                 const std::filesystem::path& new_tree,
                                                 const std::filesystem::path& backup);

} // namespace zorvia::services::updater
