#include "services/updater/staging_folders.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <system_error>

#include "services/updater/install_location.hpp"

namespace zorvia::services::updater {
namespace {

namespace fs = std::filesystem;

// The old bundle sits here inside the backup folder while the new one is moved in.
constexpr std::string_view moved_aside_name = "current_app";

core::FileDescriptor open_folder(const fs::path& path) {
    return core::FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool is_staging_name(const fs::path& name) {
    return name.filename().string().starts_with(staging_prefix);
}

// The old bundle is either `current_app` in a backup folder (our own two renames) or, under the
// privileged move's hidden name, the stale entry itself. An extraction folder is never taken: it
// may hold half a package.
void restore_moved_aside_bundle(const fs::path& stale, const fs::path& install_location) {
    std::error_code error;
    if (fs::exists(install_location, error) || error) {
        return;
    }
    for (const auto& moved_aside : std::array{stale / moved_aside_name, stale}) {
        const bool is_backup =
            moved_aside != stale || stale.filename().string().ends_with(privileged_backup_suffix);
        if (is_backup && fs::is_regular_file(moved_aside / bundle_marker, error)) {
            fs::rename(moved_aside, install_location, error);
            return;
        }
    }
}

} // namespace

std::expected<StagingFolder, int> StagingFolder::create(const fs::path& inside) {
    std::string name = (inside / staging_prefix).string() + "XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
        return std::unexpected(errno);
    }
    core::FileDescriptor lock = open_folder(name);
    if (!lock.valid() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::rmdir(name.c_str());
        return std::unexpected(error);
    }
    return StagingFolder(fs::path(name), std::move(lock));
}

StagingFolder::~StagingFolder() {
    // Removed before the lock goes, so that no other installation removes it under our feet.
    if (!path_.empty()) {
        remove_tree(path_);
    }
}

std::expected<StagingPair, int> create_staging_pair(const fs::path& inside) {
    auto backup = StagingFolder::create(inside);
    if (!backup) {
        return std::unexpected(backup.error());
    }
    auto extraction = StagingFolder::create(inside);
    if (!extraction) {
        return std::unexpected(extraction.error());
    }
    return StagingPair{.backup = std::move(*backup), .extraction = std::move(*extraction)};
}

void remove_stale_staging(const fs::path& folder, const fs::path& install_location) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        if (!is_staging_name(entry->path()) || !entry->is_directory(ignored) ||
            entry->is_symlink(ignored)) {
            continue;
        }
        // Another user's folder cannot be opened, and a live installation holds its lock.
        const core::FileDescriptor lock = open_folder(entry->path());
        if (!lock.valid() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        if (!install_location.empty()) {
            restore_moved_aside_bundle(entry->path(), install_location);
        }
        remove_tree(entry->path());
    }
}

void remove_tree(const fs::path& path) {
    std::error_code error;
    if (fs::remove_all(path, error) != static_cast<std::uintmax_t>(-1) && !error) {
        return;
    }
    // A folder unpacked without write permission keeps its entries: give it back to the owner.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow,
                    error);
    for (fs::recursive_directory_iterator walk(path, error), end; !error && walk != end;
         walk.increment(error)) {
        std::error_code ignored;
        if (walk->is_directory(ignored) && !walk->is_symlink(ignored)) {
            fs::permissions(walk->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path, error);
}

} // namespace zorvia::services::updater
