#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zorvia::shell::groups {

// The folders named in a user-dirs.dirs file, keyed by NAME of its XDG_<NAME>_DIR lines
// ("DESKTOP", "DOCUMENTS", ...). The file is meant to be sourced by a shell, so a value is a
// double-quoted absolute path or "$HOME/..." with backslash escapes; lines of any other form are
// skipped, and a later line for the same name wins. "$HOME" values are skipped when `home` is
// unknown; "$HOME" alone or "$HOME/" names the home folder itself.
std::map<std::string, std::string, std::less<>>
parse_user_dirs(std::string_view text, std::optional<std::string_view> home);

} // namespace zorvia::shell::groups
