/*
 * Checks that an unpacked update has the marker and a runnable program at its top. If the marker
 * is missing, the tree is also searched one level down, to make the refusal more helpful.
 */
#include "services/updater/bundle_contents_check.hpp"

#include <system_error>

#include "services/updater/install_location.hpp"

namespace zorvia::services::updater {

namespace fs = std::filesystem;

namespace {

// A package whose names start with "./" keeps its top folder one level down: say so.
std::string where_it_is_instead(const fs::path& root) {
    std::error_code error;
    for (fs::directory_iterator entry(root, error), end; !error && entry != end;
         entry.increment(error)) {
        // symlink_status does not follow links, so a link named like the marker does not count. A
        // miss may set `error`, which increment resets before the loop tests it again.
        if (fs::is_regular_file(fs::symlink_status(entry->path() / bundle_marker, error))) {
            return " (the package has it one folder down, in `" +
                   entry->path().filename().string() + "/`)";
        }
    }
    return "";
}

} // namespace

std::expected<void, std::string> check_bundle_contents(const fs::path& root) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(root / bundle_marker, error))) {
        return std::unexpected("the update package holds no Zorvia bundle: `" +
                               std::string(bundle_marker) + "` is missing at its top" +
                               where_it_is_instead(root));
    }
    // A missing file needs no separate test, as its status is not that of a regular file. Of the
    // execute bits only the owner's counts: mode 0755 passes, 0644 is refused.
    const auto executable = fs::symlink_status(root / bundle_executable, error);
    if (!fs::is_regular_file(executable) ||
        (executable.permissions() & fs::perms::owner_exec) == fs::perms::none) {
        return std::unexpected("the update package's bundle has no executable `" +
                               std::string(bundle_executable) + "`");
    }
    return {};
}

} // namespace zorvia::services::updater
