#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>

#include "core/file_descriptor.hpp"

namespace zorvia::services::updater {

// Staging folders are hidden and share this prefix, so that the next installation finds the ones
// a killed installation left behind.
inline constexpr std::string_view staging_prefix = ".zorvia-update-";
// The privileged move keeps the old bundle under a backup folder's name with this suffix until
// the new one is in place.
inline constexpr std::string_view privileged_backup_suffix = "-bundle";

// A fresh `.zorvia-update-XXXXXX` folder, locked (flock) for as long as it lives, so that a
// concurrent installation never takes it for a stale one, and removed with all it holds when it
// goes, whatever happened to it meanwhile.
class StagingFolder {
public:
    // The error is the errno of the failed creation.
    static std::expected<StagingFolder, int> create(const std::filesystem::path& inside);

    StagingFolder(StagingFolder&& other) noexcept
        : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}
    StagingFolder& operator=(StagingFolder&&) = delete;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    ~StagingFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // The folder opened when it was made: it follows the folder when it is renamed.
    [[nodiscard]] int descriptor() const { return lock_.get(); }

private:
    StagingFolder(std::filesystem::path path, core::FileDescriptor lock)
        : path_(std::move(path)), lock_(std::move(lock)) {}

    std::filesystem::path path_;
    core::FileDescriptor lock_;
};

// The two folders of one installation: the old bundle goes to the backup folder, the package is
// unpacked into the extraction folder, which then becomes the new bundle.
struct StagingPair {
    StagingFolder backup;
    StagingFolder extraction;
};

std::expected<StagingPair, int> create_staging_pair(const std::filesystem::path& inside);

// Removes the staging folders in `folder` that no living installation holds. When
// `install_location` (if not empty) is missing because an installation was killed between moving
// the bundle aside and moving the new one in, the bundle is moved back first.
void remove_stale_staging(const std::filesystem::path& folder,
                          const std::filesystem::path& install_location);

// Removes a tree, also where folders in it lost their write permission. Errors are ignored: what
// cannot be removed now is stale staging for the next installation.
void remove_tree(const std::filesystem::path& path);

} // namespace zorvia::services::updater
