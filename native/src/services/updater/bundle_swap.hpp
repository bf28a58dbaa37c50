#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace zorvia::services::updater {

// Why the swap did not happen: the errno, and the text a page sees.
struct SwapRefusal {
    int error = 0;
    std::string text;
};

// Whether the system refused for lack of rights, which the privileged move may overcome.
bool is_permission_refusal(int error);

// Puts `new_tree` (a sibling of `install_location`) in place of the installed bundle with one
// atomic exchange, then moves the old tree to "current_app" in `backup_folder`, whose removal
// deletes it. Where the file system cannot exchange, two renames through the backup folder,
// the old bundle moved back if the second fails. On failure the installed bundle is where it was.
std::expected<void, SwapRefusal> swap_bundle(const std::filesystem::path& install_location,
                                             const std::filesystem::path& new_tree,
                                             const std::filesystem::path& backup_folder);

} // namespace zorvia::services::updater
