/*
 * Works out the user's folders from environment variables, with the user database as the last
 * resort for the home folder. The paths are only put together: no folder is created or tested for
 * existence. The environment is read again on each call, and nullopt means that a home folder was
 * needed and none was found.
 */
#include "core/app_paths.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace zorvia::core {
namespace {

std::optional<std::filesystem::path> user_database_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit, and the buffer then gets 16384 bytes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384U);
    passwd entry{};
    passwd* found = nullptr;
    // For an unknown user getpwuid_r can return 0 and still leave `found` null, so both are
    // tested. The entry's texts lie in `buffer`, which is why the result is copied into a path
    // before returning.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> xdg_folder(const char* variable, std::string_view fallback,
                                                std::string_view identifier) {
    // An empty or relative value counts as not set. With an absolute one, such as /data, the
    // result is /data/<identifier> and the home folder is not looked up at all.
    if (const char* value = std::getenv(variable);
        value != nullptr && std::filesystem::path(value).is_absolute()) {
        return std::filesystem::path(value) / identifier;
    }
    auto home = home_folder();
    if (!home) {
        return std::nullopt;
    }
    return *home / fallback / identifier;
}

} // namespace

std::optional<std::filesystem::path> home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home);
    }
    return user_database_home();
}

std::optional<std::filesystem::path> app_data_folder(std::string_view identifier) {
    return xdg_folder("XDG_DATA_HOME", ".local/share", identifier);
}

std::optional<std::filesystem::path> app_cache_folder(std::string_view identifier) {
    return xdg_folder("XDG_CACHE_HOME", ".cache", identifier);
}

std::filesystem::path macos_app_data_folder(const std::filesystem::path& home,
                                            std::string_view identifier) {
    return home / "Library/Application Support" / identifier;
}

} // namespace zorvia::core
