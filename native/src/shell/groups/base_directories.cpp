/*
 * Turns a folder name from a page into a BaseDirectory and that into an absolute path. locate
 * picks the rule for each folder: an environment variable where one applies, then a default, often
 * below the home folder. Failures travel as text through the Folder type, and
 * resolve_base_directory puts the folder's name in front of the reason. The environment and
 * user-dirs.dirs are read anew on each call, since nothing is cached here.
 */
#include "shell/groups/base_directories.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/app_paths.hpp"
#include "shell/groups/user_dirs.hpp"

namespace zorvia::shell::groups {
namespace {

// The order must match the enumeration, because positions are cast to BaseDirectory and back:
// "AppConfig" at index 1 is BaseDirectory::AppConfig.
constexpr std::array<std::string_view, 23> names = {
    "AppData",  "AppConfig", "AppCache",   "AppLog", "AppLocalData", "Home",
    "Temp",     "Cache",     "Config",     "Data",   "LocalData",    "Desktop",
    "Document", "Download",  "Picture",    "Public", "Video",        "Audio",
    "Template", "Runtime",   "Executable", "Font",   "Resource",
};
// Compares only the count, so the order of the names has to be kept by hand.
static_assert(names.size() == static_cast<std::size_t>(BaseDirectory::Resource) + 1);

using Folder = std::expected<std::string, std::string>;

// A lone "/" is kept, so the root folder does not become an empty path; "/data//" becomes "/data".
std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Adds a slash only where one is missing: "/" and "fonts" give "/fonts", not "//fonts".
std::string append(std::string_view base, std::string_view tail) {
    std::string joined(base);
    if (!joined.ends_with('/')) {
        joined += '/';
    }
    joined += tail;
    return joined;
}

// XDG variables count only when set to an absolute path; relative values are to be ignored.
std::optional<std::string> absolute_variable(const char* name) {
    // An empty value fails the test for a leading slash and so counts as not set.
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return without_trailing_slashes(value);
}

// A relative home is refused because the folders built on it must be absolute.
Folder home() {
    auto folder = core::home_folder();
    if (!folder) {
        return std::unexpected("HOME is not set and the user database names no home folder");
    }
    if (!folder->is_absolute()) {
        return std::unexpected("HOME is not an absolute path");
    }
    return without_trailing_slashes(folder->string());
}

// `tail` below the folder, or the reason the folder is unknown.
Folder under(const Folder& folder, std::string_view tail) {
    if (!folder) {
        return folder;
    }
    return append(*folder, tail);
}

// home() is asked only when the variable is unusable, so a set XDG variable works even where the
// home folder is unknown.
Folder xdg_folder(const char* variable, std::string_view fallback_under_home) {
    if (auto value = absolute_variable(variable)) {
        return *value;
    }
    return under(home(), fallback_under_home);
}

Folder config_folder() {
    return xdg_folder("XDG_CONFIG_HOME", ".config");
}
Folder data_folder() {
    return xdg_folder("XDG_DATA_HOME", ".local/share");
}
Folder cache_folder() {
    return xdg_folder("XDG_CACHE_HOME", ".cache");
}

std::optional<std::string> read_small_file(const std::string& path) {
    constexpr std::size_t limit = std::size_t{64} * 1024; // far above any real user-dirs.dirs
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // A file shorter than the limit makes read stop early, so gcount gives the true length; a
    // longer one is cut at 64 KiB.
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// A user folder from user-dirs.dirs, else the name xdg-user-dirs gives it under the home folder.
Folder user_folder(std::string_view key, std::string_view fallback_under_home) {
    // An unknown home is not returned at once: the configuration may be found through
    // XDG_CONFIG_HOME and list the folder anyway. Only the fallback below needs the home folder.
    const Folder home_folder = home();
    // An unknown config folder, an unreadable file and a key that is not listed all fall through
    // to the fallback.
    if (const Folder config = config_folder()) {
        if (auto text = read_small_file(append(*config, "user-dirs.dirs"))) {
            const auto listed = parse_user_dirs(
                *text, home_folder ? std::optional<std::string_view>(*home_folder) : std::nullopt);
            if (const auto found = listed.find(key); found != listed.end()) {
                return found->second;
            }
        }
    }
    return under(home_folder, fallback_under_home);
}

Folder executable_folder() {
    std::error_code error;
    // On Linux this link names the running binary itself, so the answer does not depend on argv or
    // the working directory.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::unexpected("the running executable's path is unknown: " + error.message());
    }
    return without_trailing_slashes(executable.parent_path().string());
}

Folder locate(BaseDirectory directory, std::string_view identifier) {
    switch (directory) {
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData:
        return under(data_folder(), identifier);
    case BaseDirectory::AppConfig:
        return under(config_folder(), identifier);
    case BaseDirectory::AppCache:
        return under(cache_folder(), identifier);
    case BaseDirectory::AppLog:
        // The identifier "org.example" with the data folder "/home/u/.local/share" gives
        // "/home/u/.local/share/org.example/logs". An error from data_folder passes through both
        // calls unchanged.
        return under(under(data_folder(), identifier), "logs");
    case BaseDirectory::Home:
        return home();
    case BaseDirectory::Temp:
        // This folder cannot fail: a missing or relative TMPDIR gives "/tmp".
        return absolute_variable("TMPDIR").value_or("/tmp");
    case BaseDirectory::Cache:
        return cache_folder();
    case BaseDirectory::Config:
        return config_folder();
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
        return data_folder();
    case BaseDirectory::Desktop:
        return user_folder("DESKTOP", "Desktop");
    case BaseDirectory::Document:
        return user_folder("DOCUMENTS", "Documents");
    case BaseDirectory::Download:
        return user_folder("DOWNLOAD", "Downloads");
    case BaseDirectory::Picture:
        return user_folder("PICTURES", "Pictures");
    case BaseDirectory::Public:
        return user_folder("PUBLICSHARE", "Public");
    case BaseDirectory::Video:
        return user_folder("VIDEOS", "Videos");
    case BaseDirectory::Audio:
        return user_folder("MUSIC", "Music");
    case BaseDirectory::Template:
        return user_folder("TEMPLATES", "Templates");
    case BaseDirectory::Runtime:
        if (auto runtime = absolute_variable("XDG_RUNTIME_DIR")) {
            return *runtime;
        }
        // Unlike the other variables, this one has no default folder to fall back on.
        return std::unexpected("XDG_RUNTIME_DIR is not set to an absolute path");
    case BaseDirectory::Executable:
        if (auto bin = absolute_variable("XDG_BIN_HOME")) {
            return *bin;
        }
        return under(home(), ".local/bin");
    case BaseDirectory::Font:
        return under(data_folder(), "fonts");
    case BaseDirectory::Resource:
        return executable_folder();
    }
    // Each enumerator returns above, so this is reached only by a value outside the enumeration.
    return std::unexpected("no rule for this folder");
}

} // namespace

std::span<const std::string_view> base_directory_names() {
    return names;
}

std::optional<BaseDirectory> base_directory_from_name(std::string_view name) {
    // The match is exact, including case: "appdata" finds nothing.
    const auto found = std::ranges::find(names, name);
    if (found == names.end()) {
        return std::nullopt;
    }
    return static_cast<BaseDirectory>(std::distance(names.begin(), found));
}

std::expected<std::string, std::string> resolve_base_directory(BaseDirectory directory,
                                                               std::string_view identifier) {
    // The identifier matters only for the App* folders. It is joined as given, without a check
    // here, and an empty one leaves a trailing slash on the general folder's path.
    auto folder = locate(directory, identifier);
    if (!folder) {
        return std::unexpected("Unable to determine the " +
                               std::string(names.at(static_cast<std::size_t>(directory))) +
                               " folder: " + folder.error());
    }
    return folder;
}

} // namespace zorvia::shell::groups
