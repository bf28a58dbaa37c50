/*
 * Walks the finished tree and resolves the symbolic links it meets against the disk, so a link
 * that passes through other links is judged by where it ends. A link that cannot be resolved is
 * refused with the same text as one that leads out.
 */
#include "services/updater/unpacked_links_check.hpp"

#include <system_error>

#include "services/updater/entry_paths.hpp"

namespace zorvia::services::updater {

namespace fs = std::filesystem;

std::expected<void, std::string> check_links_stay_inside(const fs::path& root) {
    std::error_code error;
    for (fs::recursive_directory_iterator walk(root, error), end; walk != end;
         walk.increment(error)) {
        if (error) {
            break;
        }
        if (!walk->is_symlink(error)) {
            continue;
        }
        const fs::path link = walk->path();
        std::error_code resolve_error;
        // Each call clears the error of the one before, so each is checked on its own.
        const auto folder = fs::canonical(link.parent_path(), resolve_error);
        fs::path resolved;
        if (!resolve_error) {
            const auto text = fs::read_symlink(link, resolve_error);
            if (!resolve_error) {
                // An absolute text replaces `folder` in the join, so a link to `/etc` resolves to
                // `/etc`. weakly_canonical accepts a missing tail, so a dangling link is judged by
                // where it would point.
                resolved = fs::weakly_canonical(folder / text, resolve_error);
            }
        }
        if (resolve_error || !lexically_inside(resolved, root)) {
            return std::unexpected("failed to unpack `" + link.lexically_relative(root).string() +
                                   "` into `" + link.string() +
                                   "`: the link leads out of the new bundle");
        }
    }
    if (error) {
        return std::unexpected("could not check the unpacked update package: " + error.message());
    }
    return {};
}

} // namespace zorvia::services::updater
