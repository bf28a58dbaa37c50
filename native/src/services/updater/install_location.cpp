/*
 * Finds the folder or bundle an update would replace, starting from the running executable's path,
 * with separate rules for Linux and macOS.
 */
#include "services/updater/install_location.hpp"

#include <system_error>

namespace zorvia::services::updater {

std::expected<std::filesystem::path, std::string> running_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::unexpected("could not read the running executable's path: " + error.message());
    }
    return path;
}

std::expected<std::filesystem::path, std::string>
linux_install_location(const std::filesystem::path& executable) {
    const auto folder = executable.parent_path();
    std::error_code error;
    // The parent of "/" is "/" itself, hence the equality test. With the error code passed in, a
    // marker that cannot be examined counts as absent instead of throwing.
    if (folder.empty() || folder == executable ||
        !std::filesystem::is_regular_file(folder / bundle_marker, error)) {
        return std::unexpected(std::string(no_install_location));
    }
    return folder;
}

std::expected<void, std::string>
refuse_symbolic_links(const std::filesystem::path& executable,
                      const std::function<bool(const std::filesystem::path&)>& is_symlink) {
    // Grows one component at a time, "/" then "/Applications" and so on, so a linked folder
    // anywhere on the way is found, not just a linked executable.
    std::filesystem::path walked;
    for (const auto& part : executable) {
        walked /= part;
        if (is_symlink(walked)) {
            return std::unexpected("the executable path " + executable.string() +
                                   " contains a symbolic link, which is not allowed on this "
                                   "platform");
        }
    }
    return {};
}

std::expected<std::filesystem::path, std::string>
macos_install_location(const std::filesystem::path& canonical_executable) {
    const auto folder = canonical_executable.parent_path();
    if (folder.empty() || folder == canonical_executable) {
        return std::unexpected(std::string(no_install_location));
    }
    if (folder.string().find("Contents/MacOS") == std::string::npos) {
        return folder;
    }
    const auto contents = folder.parent_path();
    const auto bundle = contents.parent_path();
    // Catches paths too short to hold a bundle: for "Contents/MacOS/exe", `contents` is "Contents"
    // and `bundle` is empty.
    if (contents == folder || bundle == contents || bundle.empty()) {
        return std::unexpected(std::string(no_install_location));
    }
    return bundle;
}

} // namespace zorvia::services::updater
