#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorvia::shell::groups {

// The folders a page may ask for by name. The App* folders are the general folder followed by
// the application identifier; logs go to AppData + "/logs".
enum class BaseDirectory {
    AppData,
    AppConfig,
    AppCache,
    AppLog,
    AppLocalData,
    Home,
    Temp,
    Cache,
    Config,
    Data,
    LocalData,
    Desktop,
    Document,
    Download,
    Picture,
    Public,
    Video,
    Audio,
    Template,
    Runtime,
    Executable,
    Font,
    Resource,
};

// The names pages use, in the order of the enumeration.
std::span<const std::string_view> base_directory_names();
std::optional<BaseDirectory> base_directory_from_name(std::string_view name);

// Where the folder is on this system, from the environment (XDG base directories, TMPDIR, HOME),
// $XDG_CONFIG_HOME/user-dirs.dirs and the running executable. The result is absolute and has no
// trailing slash; the error says why the folder is unknown. Nothing is created.
std::expected<std::string, std::string> resolve_base_directory(BaseDirectory directory,
                                                               std::string_view identifier);

} // namespace zorvia::shell::groups
