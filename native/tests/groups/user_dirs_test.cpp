/*
 * Runs parse_user_dirs over a table of file texts and compares the whole returned map with the
 * expected one, so an extra folder fails a row just as a missing one does. Keys in the map are the
 * part between XDG_ and _DIR, and values are absolute paths with $HOME already replaced. Rows
 * share no state, and a failed row does not stop the ones after it.
 */
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shell/groups/user_dirs.hpp"

namespace zorvia::shell::groups {
namespace {

using Folders = std::map<std::string, std::string, std::less<>>;

// Rows are filled by position and unpacked by position in the loop below, so a change in member
// order must be made in all three places.
struct Case {
    const char* what;
    std::string text;
    // With nullopt the row expects lines based on $HOME to be dropped, while absolute paths still
    // count.
    std::optional<std::string> home;
    // An empty map means that no line of the text may yield a folder.
    Folders expected;
};

TEST(UserDirs, ParsesTheShellSourcedForm) {
    // Several rows pin edge cases. With "/" as home, "$HOME/x" must give "/x" and not "//x", and
    // "$HOME" alone must stay "/" although trailing slashes are otherwise removed.
    // "$HOMEDIR/Pictures" must not match on the prefix $HOME, which would give
    // "/home/adaDIR/Pictures". In the escapes row the file holds \$x, which must come out as a
    // literal $x. The valid XDG_X_DIR line stands last among bad keys to show that a skipped line
    // does not end the parse.
    const Case cases[] = {
        {"the file xdg-user-dirs-update writes",
         "# This file is written by xdg-user-dirs-update\n"
         "# If you want to change or add directories, just edit the line you're\n"
         "# interested in. All local changes will be retained on the next run.\n"
         "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
         "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n"
         "XDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
         "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
         "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
         "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n",
         "/home/ada",
         {{"DESKTOP", "/home/ada/Desktop"},
          {"DOWNLOAD", "/home/ada/Downloads"},
          {"TEMPLATES", "/home/ada/Templates"},
          {"PUBLICSHARE", "/home/ada/Public"},
          {"DOCUMENTS", "/home/ada/Documents"},
          {"MUSIC", "/home/ada/Music"},
          {"PICTURES", "/home/ada/Pictures"},
          {"VIDEOS", "/home/ada/Videos"}}},
        {"translated names and an absolute folder",
         "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n",
         "/home/ada",
         {{"DESKTOP", "/home/ada/Bureau"}, {"DOCUMENTS", "/srv/docs"}}},
        {"blanks around the key and the equals sign",
         "  \tXDG_DESKTOP_DIR = \"$HOME/D\"\n",
         "/home/ada",
         {{"DESKTOP", "/home/ada/D"}}},
        {"backslash escapes",
         "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\" \\\\ \\$x\"\n",
         "/home/ada",
         {{"DOCUMENTS", "/home/ada/My \"Docs\" \\ $x"}}},
        {"spaces inside the quotes stay",
         "XDG_MUSIC_DIR=\"$HOME/My Music\"\n",
         "/home/ada",
         {{"MUSIC", "/home/ada/My Music"}}},
        {"$HOME alone names the home folder",
         "XDG_DESKTOP_DIR=\"$HOME\"\nXDG_MUSIC_DIR=\"$HOME/\"\n",
         "/home/ada",
         {{"DESKTOP", "/home/ada"}, {"MUSIC", "/home/ada"}}},
        {"trailing slashes go",
         "XDG_DESKTOP_DIR=\"$HOME/Desktop//\"\n",
         "/home/ada",
         {{"DESKTOP", "/home/ada/Desktop"}}},
        {"a home with a trailing slash",
         "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n",
         "/home/ada/",
         {{"DESKTOP", "/home/ada/Desktop"}}},
        {"the root as home",
         "XDG_DESKTOP_DIR=\"$HOME/x\"\nXDG_MUSIC_DIR=\"$HOME\"\n",
         "/",
         {{"DESKTOP", "/x"}, {"MUSIC", "/"}}},
        {"a later line wins",
         "XDG_DESKTOP_DIR=\"$HOME/One\"\nXDG_DESKTOP_DIR=\"$HOME/Two\"\n",
         "/home/ada",
         {{"DESKTOP", "/home/ada/Two"}}},
        {"an invalid later line keeps the earlier value",
         "XDG_DESKTOP_DIR=\"$HOME/One\"\nXDG_DESKTOP_DIR=Two\n",
         "/home/ada",
         {{"DESKTOP", "/home/ada/One"}}},
        {"CRLF line ends and a comment after the value",
         "XDG_DESKTOP_DIR=\"$HOME/D\"\r\nXDG_MUSIC_DIR=\"$HOME/M\" # mine\r\n",
         "/home/ada",
         {{"DESKTOP", "/home/ada/D"}, {"MUSIC", "/home/ada/M"}}},
        {"no newline at the end", "XDG_VIDEOS_DIR=\"/v\"", "/home/ada", {{"VIDEOS", "/v"}}},
        {"relative, unquoted, unterminated and look-alike values are skipped",
         "XDG_DESKTOP_DIR=\"Desktop\"\n"
         "XDG_MUSIC_DIR=$HOME/Music\n"
         "XDG_VIDEOS_DIR=\"$HOME/Videos\n"
         "XDG_PICTURES_DIR=\"$HOMEDIR/Pictures\"\n"
         "XDG_TEMPLATES_DIR=\"~/Templates\"\n"
         "XDG_DOWNLOAD_DIR=\"${HOME}/Downloads\"\n"
         "XDG_PUBLICSHARE_DIR\n",
         "/home/ada",
         {}},
        {"keys that are not XDG_<NAME>_DIR are skipped",
         "XDG__DIR=\"/a\"\nFOO_DESKTOP_DIR=\"/b\"\nXDG_DESKTOP=\"/c\"\nxdg_desktop_dir=\"/d\"\n"
         "# XDG_MUSIC_DIR=\"/e\"\nXDG_X_DIR=\"/f\"\n",
         "/home/ada",
         {{"X", "/f"}}},
        {"without a known home only absolute values count",
         "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n",
         std::nullopt,
         {{"DOCUMENTS", "/srv/docs"}}},
        {"empty text", "", "/home/ada", {}},
    };
    for (const auto& [what, text, home, expected] : cases) {
        SCOPED_TRACE(what);
        // The view points into the row's own string, which outlives the call.
        const auto home_view = home ? std::optional<std::string_view>(*home) : std::nullopt;
        EXPECT_EQ(parse_user_dirs(text, home_view), expected);
    }
}

} // namespace
} // namespace zorvia::shell::groups
