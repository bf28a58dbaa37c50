#include "services/updater/bundle_swap.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <system_error>

#include "core/os_error_text.hpp"
#include "services/updater/tree_flush.hpp"

namespace zorvia::services::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view moved_aside_name = "current_app";

int rename_with(const fs::path& from, const fs::path& to, unsigned int flags) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

std::unexpected<SwapRefusal> refusal(int error) {
    return std::unexpected(SwapRefusal{.error = error, .text = core::os_error_text(error)});
}

std::expected<void, SwapRefusal> swap_by_two_renames(const fs::path& install_location,
                                                     const fs::path& new_tree,
                                                     const fs::path& moved_aside) {
    if (const int error = rename_with(install_location, moved_aside, RENAME_NOREPLACE)) {
        return refusal(error);
    }
    if (const int error = rename_with(new_tree, install_location, RENAME_NOREPLACE)) {
        // The installed bundle must never be lost: back where it was.
        rename_with(moved_aside, install_location, RENAME_NOREPLACE);
        return refusal(error);
    }
    return {};
}

} // namespace

bool is_permission_refusal(int error) {
    return error == EACCES || error == EPERM;
}

std::expected<void, SwapRefusal> swap_bundle(const fs::path& install_location,
                                             const fs::path& new_tree,
                                             const fs::path& backup_folder) {
    const auto moved_aside = backup_folder / moved_aside_name;
    const int exchange = rename_with(new_tree, install_location, RENAME_EXCHANGE);
    if (exchange == EINVAL || exchange == ENOSYS) {
        auto swapped = swap_by_two_renames(install_location, new_tree, moved_aside);
        if (!swapped) {
            return swapped;
        }
    } else if (std::error_code missing;
               exchange == ENOENT && !fs::exists(install_location, missing) && !missing) {
        // Nothing installed (an earlier installation was killed and its bundle is gone):
        // the new bundle just moves in.
        if (const int error = rename_with(new_tree, install_location, RENAME_NOREPLACE)) {
            return refusal(error);
        }
    } else if (exchange != 0) {
        return refusal(exchange);
    } else {
        // The old tree now sits under the extraction folder's name; either place is removed
        // with the staging folders, so a failure here loses nothing.
        rename_with(new_tree, moved_aside, RENAME_NOREPLACE);
    }
    flush_folder(install_location.parent_path().c_str());
    return {};
}

} // namespace zorvia::services::updater
