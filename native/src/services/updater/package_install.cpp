#include "services/updater/package_install.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

#include "core/os_error_text.hpp"
#include "services/updater/bundle_contents_check.hpp"
#include "services/updater/bundle_swap.hpp"
#include "services/updater/package_unpack.hpp"
#include "services/updater/privileged_move.hpp"
#include "services/updater/staging_folders.hpp"
#include "services/updater/tree_flush.hpp"

namespace zorvia::services::updater {
namespace {

namespace fs = std::filesystem;

// The new bundle is readable by every user of the machine unless the package says otherwise.
constexpr mode_t new_bundle_mode = 0755;

fs::path user_temp_folder(const InstallSystem& system) {
    if (!system.user_temp_folder.empty()) {
        return system.user_temp_folder;
    }
    const char* temp = std::getenv("TMPDIR"); // NOLINT(concurrency-mt-unsafe): read only
    return temp != nullptr && *temp != '\0' ? fs::path(temp) : fs::path("/tmp");
}

struct Staging {
    StagingPair folders;
    // The parent folder refused our staging: only the privileged move can replace the bundle.
    bool parent_refused = false;
};

// Beside the bundle, so that renames stay on one file system; in the user's temporary folder when
// the bundle's folder is not ours to write.
std::expected<Staging, std::string> make_staging(const fs::path& install_location,
                                                 const InstallSystem& system) {
    const auto parent = install_location.parent_path();
    remove_stale_staging(parent, install_location);
    auto beside = create_staging_pair(parent);
    if (beside) {
        return Staging{.folders = std::move(*beside), .parent_refused = false};
    }
    if (!is_permission_refusal(beside.error())) {
        return std::unexpected(core::os_error_text(beside.error()));
    }
    const auto temp = user_temp_folder(system);
    // No bundle is ever moved aside into the temporary folder: nothing to restore from there.
    remove_stale_staging(temp, {});
    auto in_temp = create_staging_pair(temp);
    if (!in_temp) {
        return std::unexpected(core::os_error_text(in_temp.error()));
    }
    return Staging{.folders = std::move(*in_temp), .parent_refused = true};
}

// The unpacked tree, checked and on the disk, ready to replace the bundle.
std::expected<fs::path, std::string> prepare_new_bundle(std::string_view package,
                                                        const StagingFolder& extraction) {
    std::error_code error;
    // Canonical, so that libarchive's symbolic-link guard sees no link on the way.
    const auto root = fs::canonical(extraction.path(), error);
    if (error) {
        return std::unexpected(core::os_error_text(error.value()));
    }
    ::fchmod(extraction.descriptor(), new_bundle_mode);
    if (auto unpacked = unpack_package(package, root); !unpacked) {
        return std::unexpected(unpacked.error());
    }
    if (auto checked = check_bundle_contents(root); !checked) {
        return std::unexpected(checked.error());
    }
    if (auto flushed = flush_file_system(extraction.descriptor()); !flushed) {
        return std::unexpected(flushed.error());
    }
    return root;
}

} // namespace

std::expected<void, std::string> install_package(std::string_view package,
                                                 const fs::path& install_location,
                                                 const InstallSystem& system) {
    auto staging = make_staging(install_location, system);
    if (!staging) {
        return std::unexpected(staging.error());
    }
    const auto& folders = staging->folders;
    auto new_bundle = prepare_new_bundle(package, folders.extraction);
    if (!new_bundle) {
        return std::unexpected(new_bundle.error());
    }
    bool privileged = staging->parent_refused;
    if (!privileged) {
        auto swapped = swap_bundle(install_location, *new_bundle, folders.backup.path());
        if (!swapped && !is_permission_refusal(swapped.error().error)) {
            return std::unexpected(swapped.error().text);
        }
        privileged = !swapped;
    }
    if (privileged) {
        // A fresh hidden name beside the bundle, which the next installation cleans up.
        const auto backup =
            install_location.parent_path() /
            (folders.backup.path().filename().string() + std::string(privileged_backup_suffix));
        if (auto moved =
                privileged_move(system.privileged_runner, install_location, *new_bundle, backup);
            !moved) {
            return moved;
        }
    }
    // Refreshes the bundle's modification time; a failure changes nothing that matters.
    ::utimensat(AT_FDCWD, install_location.c_str(), nullptr, 0);
    return {};
}

} // namespace zorvia::services::updater
