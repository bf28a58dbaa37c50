/*
 * Reads the text of a user-dirs.dirs file into a map from folder name to path, without running a
 * shell. parse_user_dirs cuts the text into lines and hands each to parse_line, which yields one
 * name and folder or nothing, so a malformed line does not disturb the others. Nothing here
 * touches the file system: the caller supplies both the text and the home folder.
 */
#include "shell/groups/user_dirs.hpp"

namespace zorvia::shell::groups {
namespace {

constexpr std::string_view blanks = " \t";

std::string_view skip_blanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(blanks);
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// "XDG_DESKTOP_DIR" gives "DESKTOP".
std::optional<std::string> folder_name(std::string_view key) {
    constexpr std::string_view prefix = "XDG_";
    constexpr std::string_view suffix = "_DIR";
    // The size test also keeps the length below from wrapping around: "XDG_DIR" passes both the
    // prefix and the suffix test, sharing one underscore, yet has 7 characters against 8.
    // "XDG__DIR" has exactly 8 and is refused for its empty name.
    if (key.size() <= prefix.size() + suffix.size() || !key.starts_with(prefix) ||
        !key.ends_with(suffix)) {
        return std::nullopt;
    }
    return std::string(key.substr(prefix.size(), key.size() - prefix.size() - suffix.size()));
}

// The text between the quotes with escapes undone; none without a closing quote.
std::optional<std::string> quoted_rest(std::string_view text) {
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            return value;
        }
        // The character after a backslash is taken as it stands, so an escaped quote does not end
        // the value.
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
        }
        value += text[i];
    }
    return std::nullopt;
}

std::string without_trailing_slashes(std::string path) {
    // Stops at one character, so the root "/" survives.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

struct Entry {
    std::string name;
    std::string folder;
};

std::optional<Entry> parse_line(std::string_view line, std::optional<std::string_view> home) {
    line = skip_blanks(line);
    if (line.empty() || line.front() == '#') {
        return std::nullopt;
    }
    const std::size_t key_end = line.find_first_of(" \t=");
    if (key_end == std::string_view::npos) {
        return std::nullopt;
    }
    auto name = folder_name(line.substr(0, key_end));
    line = skip_blanks(line.substr(key_end));
    if (!name || !line.starts_with('=')) {
        return std::nullopt;
    }
    line = skip_blanks(line.substr(1));
    if (!line.starts_with('"')) {
        return std::nullopt;
    }
    line.remove_prefix(1);

    constexpr std::string_view home_marker = "$HOME";
    std::string_view base;
    // The marker counts only before a slash or the closing quote; "$HOMEWORK/x" falls to the next
    // branch and is dropped for not starting with a slash.
    if (line.starts_with(home_marker) &&
        (line.size() > home_marker.size() &&
         (line[home_marker.size()] == '/' || line[home_marker.size()] == '"'))) {
        if (!home) {
            return std::nullopt;
        }
        base = *home;
        // With home "/home/u/" the base becomes "/home/u", and "$HOME/Desktop" gives
        // "/home/u/Desktop" without a doubled slash.
        while (base.ends_with('/')) {
            base.remove_suffix(1);
        }
        line.remove_prefix(home_marker.size());
    } else if (!line.starts_with('/')) {
        return std::nullopt;
    }
    auto rest = quoted_rest(line);
    if (!rest) {
        return std::nullopt;
    }
    std::string folder = std::string(base) + *rest;
    // The folder is empty when the base was stripped to nothing, as with home "/", and the value
    // is "$HOME" alone; that means the root.
    return Entry{.name = std::move(*name),
                 .folder = folder.empty() ? "/" : without_trailing_slashes(std::move(folder))};
}

} // namespace

std::map<std::string, std::string, std::less<>>
parse_user_dirs(std::string_view text, std::optional<std::string_view> home) {
    std::map<std::string, std::string, std::less<>> folders;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline is taken whole, and the emptied text ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (auto entry = parse_line(line, home)) {
            folders.insert_or_assign(std::move(entry->name), std::move(entry->folder));
        }
    }
    return folders;
}

} // namespace zorvia::shell::groups
