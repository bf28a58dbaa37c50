/*
 * Decides from path text alone, without touching the disk, where a package entry may be written
 * and whether a link stays below the root.
 */
#include "services/updater/entry_paths.hpp"

#include <ranges>
#include <utility>

namespace zorvia::services::updater {

std::expected<std::filesystem::path, std::string> entry_target(std::string_view entry_path,
                                                               const std::filesystem::path& root) {
    const auto refuse = [&](std::string_view why) {
        return std::unexpected("failed to unpack `" + std::string(entry_path) + "` into `" +
                               root.string() + "`: " + std::string(why));
    };
    if (entry_path.empty()) {
        return refuse("the entry has no path");
    }
    if (entry_path.front() == '/') {
        return refuse("the path is absolute");
    }
    auto target = root;
    bool first = true;
    for (const auto part : entry_path | std::views::split('/')) {
        const std::string_view component(part.begin(), part.end());
        if (component == "..") {
            return refuse("the path climbs out with `..`");
        }
        // Doubled or trailing slashes give empty parts, which must not use up the one dropped
        // component.
        if (component.empty()) {
            continue;
        }
        // The exchange runs for each part that gets here, so a leading "." is the one dropped:
        // "app/bin/x" lands at bin/x, "./app/x" at app/x.
        if (std::exchange(first, false) || component == ".") {
            continue;
        }
        target /= component;
    }
    return target;
}

bool lexically_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    const auto relative = path.lexically_normal().lexically_relative(root.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

bool link_text_stays_inside(const std::filesystem::path& link, std::string_view target,
                            const std::filesystem::path& root) {
    if (target.empty() || target.front() == '/') {
        return false;
    }
    // A relative target starts from the link's folder: for root/lib/a, "../b" stays inside and
    // "../../b" does not.
    return lexically_inside(link.parent_path() / target, root);
}

} // namespace zorvia::services::updater
