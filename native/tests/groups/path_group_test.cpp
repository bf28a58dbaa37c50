/*
 * Tests the path group through its commands: resolve_directory, which turns a folder name and an
 * optional subpath into a path, and the text commands such as join, dirname and resolve. The
 * fixture clears the environment variables the folder rules read and points HOME into a temporary
 * folder, so that answers depend on what a case sets and not on the machine. Tables pair arguments
 * with the expected answer, either a JSON value or an error text that is compared word for word.
 * Two tests at the end build a group without the fixture, to check a failed setup and the script
 * published to pages.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/app_paths.hpp"
#include "groups_test_support.hpp"
#include "shell/groups/path_group.hpp"

namespace zorvia::shell::groups {
namespace {

using nlohmann::json;
using testing::answer_of;
using testing::FakeHost;
using testing::ScopedEnvironment;
using testing::TempFolder;
using testing::write_text;

// Has to equal the identifier in FakeHost's configuration: the folder computed from it is compared
// with the group's own answer, and the expected paths below spell it out again.
constexpr std::string_view identifier = "com.quarnelis.zorvia";

// Every variable the folder rules read, unset unless a case sets it.
constexpr const char* folder_variables[] = {
    "HOME",         "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
    "XDG_BIN_HOME", "TMPDIR",
};

class PathGroupTest : public ::testing::Test {
protected:
    // The variables are cleared first because HOME is itself in the list; in the reverse order it
    // would end up unset. home_ is only a name at this point: no folder is created for it here,
    // and a test that needs files beneath it writes them itself.
    void SetUp() override {
        for (const char* variable : folder_variables) {
            environment_.set(variable, nullptr);
        }
        home_ = (temp_.path() / "home").string();
        environment_.set("HOME", home_.c_str());
        // Setup runs once, before the cases change any variable, so the tests hold only if the
        // group reads the environment when a command arrives and keeps no copy from setup.
        ASSERT_TRUE(group_->setup(nullptr, host_));
    }

    CommandResult ask(std::string_view command, json args) {
        return answer_of(*group_, command, std::move(args));
    }

    // Leaves out `path`, so the answer is the folder itself with nothing joined to it.
    CommandResult folder(std::string_view name) {
        return ask("resolve_directory", {{"directory", name}});
    }

    TempFolder temp_;
    ScopedEnvironment environment_;
    std::string home_;
    FakeHost host_;
    // Declared after host_ and therefore destroyed before it, while the host it was set up with
    // still exists.
    std::unique_ptr<bridge::Service> group_ = make_path_group();
};

// "{home}" and "{temp}" in expected texts stand for the test's folders.
std::string expand(std::string text, const std::string& home, const std::string& temp) {
    // Replaces one marker after the other, wherever it occurs: with the home folder /t/home,
    // "{home}/.cache" becomes "/t/home/.cache". The search starts again at the beginning after
    // each replacement, so a value must not contain its own marker, or the loop would not end.
    for (const auto& [marker, value] :
         {std::pair<std::string, std::string>{"{home}", home}, {"{temp}", temp}}) {
        for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
            text.replace(at, marker.size(), value);
        }
    }
    return text;
}

TEST_F(PathGroupTest, FoldersFollowTheXdgRules) {
    // A plain text in `expected` becomes a JSON string answer, in which markers may stand; a
    // refusal is built with the error helper below.
    struct Case {
        std::vector<std::pair<const char*, const char*>> environment;
        const char* directory;
        CommandResult expected;
    };
    const auto error = [](const char* text) { return command_error(text); };
    // The folders build on one another. With XDG_DATA_HOME set to /data, AppData is /data plus the
    // identifier and AppLog adds /logs to that, while Font is /data/fonts without the identifier.
    // Runtime is the one folder here with no fallback, so an unset or relative variable gives an
    // error where the others go back to a default.
    const Case cases[] = {
        // Nothing set but HOME: the fallbacks under the home folder.
        {{}, "AppData", "{home}/.local/share/com.quarnelis.zorvia"},
        {{}, "AppLocalData", "{home}/.local/share/com.quarnelis.zorvia"},
        {{}, "AppConfig", "{home}/.config/com.quarnelis.zorvia"},
        {{}, "AppCache", "{home}/.cache/com.quarnelis.zorvia"},
        {{}, "AppLog", "{home}/.local/share/com.quarnelis.zorvia/logs"},
        {{}, "Home", "{home}"},
        {{}, "Temp", "/tmp"},
        {{}, "Cache", "{home}/.cache"},
        {{}, "Config", "{home}/.config"},
        {{}, "Data", "{home}/.local/share"},
        {{}, "LocalData", "{home}/.local/share"},
        {{}, "Executable", "{home}/.local/bin"},
        {{}, "Font", "{home}/.local/share/fonts"},
        {{},
         "Runtime",
         error("Unable to determine the Runtime folder: XDG_RUNTIME_DIR is not set to an "
               "absolute path")},
        // Absolute variables win, with any trailing slash dropped.
        {{{"XDG_CONFIG_HOME", "/cfg"}}, "Config", "/cfg"},
        {{{"XDG_CONFIG_HOME", "/cfg/"}}, "AppConfig", "/cfg/com.quarnelis.zorvia"},
        {{{"XDG_DATA_HOME", "/data"}}, "AppData", "/data/com.quarnelis.zorvia"},
        {{{"XDG_DATA_HOME", "/data"}}, "AppLog", "/data/com.quarnelis.zorvia/logs"},
        {{{"XDG_DATA_HOME", "/data"}}, "Font", "/data/fonts"},
        {{{"XDG_CACHE_HOME", "/c"}}, "AppCache", "/c/com.quarnelis.zorvia"},
        {{{"XDG_RUNTIME_DIR", "/run/user/1000"}}, "Runtime", "/run/user/1000"},
        {{{"XDG_BIN_HOME", "/opt/bin"}}, "Executable", "/opt/bin"},
        {{{"TMPDIR", "/var/tmp/x/"}}, "Temp", "/var/tmp/x"},
        // Relative or empty values are ignored.
        {{{"XDG_CONFIG_HOME", "cfg"}}, "Config", "{home}/.config"},
        {{{"XDG_DATA_HOME", ""}}, "Data", "{home}/.local/share"},
        {{{"XDG_CACHE_HOME", "./c"}}, "Cache", "{home}/.cache"},
        {{{"XDG_RUNTIME_DIR", "run"}},
         "Runtime",
         error("Unable to determine the Runtime folder: XDG_RUNTIME_DIR is not set to an "
               "absolute path")},
        {{{"TMPDIR", "tmp"}}, "Temp", "/tmp"},
        {{{"TMPDIR", ""}}, "Temp", "/tmp"},
        // A home folder that is not absolute cannot anchor anything, unless a variable does.
        {{{"HOME", "relative/home"}},
         "Home",
         error("Unable to determine the Home folder: HOME is not an absolute path")},
        {{{"HOME", "relative/home"}},
         "AppData",
         error("Unable to determine the AppData folder: HOME is not an absolute path")},
        {{{"HOME", "relative/home"}, {"XDG_DATA_HOME", "/data"}},
         "AppData",
         "/data/com.quarnelis.zorvia"},
        {{{"HOME", "relative/home"}}, "Temp", "/tmp"},
        {{{"HOME", "/"}}, "Config", "/.config"},
        {{{"HOME", "/home/bob/"}}, "Home", "/home/bob"},
    };
    for (const auto& [variables, directory, expected] : cases) {
        SCOPED_TRACE(std::string(directory) + " with " + ::testing::PrintToString(variables));
        // Made anew for each row on top of the fixture's settings, so that the variables of one
        // row are gone before the next row runs.
        ScopedEnvironment environment;
        for (const auto& [name, value] : variables) {
            environment.set(name, value);
        }
        // Only answers are expanded. An error holds no string value to read, so it is compared as
        // it stands.
        const CommandResult want =
            expected ? CommandResult(json(expand(expected->get<std::string>(), home_, "")))
                     : expected;
        EXPECT_EQ(folder(directory), want);
    }
}

TEST_F(PathGroupTest, AppDataIsTheSettingsStoreFolder) {
    // The rows cover the default, an absolute variable, a relative one that has to be ignored, and
    // another home folder. The expected value comes from core::app_data_folder and not from a
    // literal, so changing the rule on one side alone makes this test fail.
    const std::vector<std::pair<const char*, const char*>> settings[] = {
        {},
        {{"XDG_DATA_HOME", "/data"}},
        {{"XDG_DATA_HOME", "relative"}},
        {{"HOME", "/home/carol"}},
    };
    for (const auto& variables : settings) {
        SCOPED_TRACE(::testing::PrintToString(variables));
        ScopedEnvironment environment;
        for (const auto& [name, value] : variables) {
            environment.set(name, value);
        }
        const auto store_folder = core::app_data_folder(identifier);
        ASSERT_TRUE(store_folder);
        EXPECT_EQ(folder("AppData"), CommandResult(json(store_folder->string())));
    }
}

TEST_F(PathGroupTest, UserFoldersComeFromUserDirsThenTheUsualNames) {
    const std::string config = (temp_.path() / "config").string();
    // Each line shows another form of value: $HOME followed by a folder, an absolute path, $HOME
    // alone, a relative path, and a trailing slash. The relative "Music2" is not accepted, so
    // Audio falls back to Music under the home folder, and the slash after Modèles is dropped.
    write_text(temp_.path() / "config" / "user-dirs.dirs",
               "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
               "XDG_DOCUMENTS_DIR=\"/srv/documents\"\n"
               "XDG_DOWNLOAD_DIR=\"$HOME\"\n"
               "XDG_MUSIC_DIR=\"Music2\"\n"
               "XDG_TEMPLATES_DIR=\"$HOME/Modèles/\"\n");
    // The same names under the default config folder must not be read while XDG_CONFIG_HOME is
    // set.
    write_text(temp_.path() / "home" / ".config" / "user-dirs.dirs",
               "XDG_PICTURES_DIR=\"/wrong\"\n");
    environment_.set("XDG_CONFIG_HOME", config.c_str());
    // Picture, Public and Video have no line in the file that counts, so they get their usual
    // names. Picture does double duty: an answer of "/wrong" would mean that the file in the
    // default config folder had been read.
    const std::pair<const char*, std::string> cases[] = {
        {"Desktop", "{home}/Bureau"},   {"Document", "/srv/documents"},
        {"Download", "{home}"},         {"Audio", "{home}/Music"},
        {"Template", "{home}/Modèles"}, {"Picture", "{home}/Pictures"},
        {"Public", "{home}/Public"},    {"Video", "{home}/Videos"},
    };
    for (const auto& [directory, expected] : cases) {
        SCOPED_TRACE(directory);
        EXPECT_EQ(folder(directory), CommandResult(json(expand(expected, home_, ""))));
    }
}

TEST_F(PathGroupTest, UserDirsLiveInTheDefaultConfigFolderWhenNoVariableNamesOne) {
    // XDG_CONFIG_HOME is unset by the fixture, so the file is looked for in .config under the home
    // folder.
    write_text(temp_.path() / "home" / ".config" / "user-dirs.dirs",
               "XDG_PICTURES_DIR=\"$HOME/Photos\"\nXDG_VIDEOS_DIR=\"/media/films\"\n");
    EXPECT_EQ(folder("Picture"), CommandResult(json(home_ + "/Photos")));
    EXPECT_EQ(folder("Video"), CommandResult(json("/media/films")));
    // The file has no line for this folder. A file that names some folders still leaves the others
    // to their usual names.
    EXPECT_EQ(folder("Desktop"), CommandResult(json(home_ + "/Desktop")));
}

TEST_F(PathGroupTest, ResourceIsTheRunningExecutablesFolder) {
    const auto answer = folder("Resource");
    ASSERT_TRUE(answer) << answer.error();
    const std::filesystem::path resource = answer->get<std::string>();
    EXPECT_TRUE(resource.is_absolute());
    // Looks for the test program itself, so the name has to follow the test target if that is ever
    // renamed.
    EXPECT_TRUE(std::filesystem::is_regular_file(resource / "zorvia_groups_tests")) << resource;
}

TEST_F(PathGroupTest, SubpathsStayInsideTheFolder) {
    const std::string data = home_ + "/.local/share/com.quarnelis.zorvia";
    struct Case {
        json path;
        CommandResult expected;
    };
    const std::string refused = "invalid args `path` for command `resolve_directory`: ";
    // Paths are judged segment by segment and not by searching for dots: "..b" and "..." are
    // ordinary names, while a ".." segment is refused wherever it stands, even in "a/../b", which
    // would have stayed inside. Empty and "." segments vanish, so "./a//b/" ends as "a/b/" with
    // its last slash kept, and "a/./b/." as "a/b". A null, an empty text and "." all mean the
    // folder itself.
    const Case cases[] = {
        {"settings.json", json(data + "/settings.json")},
        {"logs/today.txt", json(data + "/logs/today.txt")},
        {"./a//b/", json(data + "/a/b/")},
        {"a/./b/.", json(data + "/a/b")},
        {"a/..b", json(data + "/a/..b")},
        {"...", json(data + "/...")},
        {"", json(data)},
        {".", json(data)},
        {nullptr, json(data)},
        {"/etc/passwd",
         command_error(refused + "an absolute path is refused; give a path relative to the "
                                 "folder")},
        {"//x", command_error(refused + "an absolute path is refused; give a path relative to "
                                        "the folder")},
        {"..", command_error(refused + "a path with a `..` segment is refused")},
        {"../x", command_error(refused + "a path with a `..` segment is refused")},
        {"a/../../x", command_error(refused + "a path with a `..` segment is refused")},
        {"a/..", command_error(refused + "a path with a `..` segment is refused")},
        {"a/../b", command_error(refused + "a path with a `..` segment is refused")},
        {5, command_error(refused + "invalid type: integer `5`, expected a string")},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path.dump());
        // The key is present in every row, so the null row tests a null value and not a missing
        // key; folder() covers the missing one.
        EXPECT_EQ(ask("resolve_directory", {{"directory", "AppData"}, {"path", path}}), expected);
    }
    // With the root as the folder, the join makes no double slash.
    environment_.set("XDG_DATA_HOME", "/");
    EXPECT_EQ(ask("resolve_directory", {{"directory", "Data"}, {"path", "x/y"}}),
              CommandResult(json("/x/y")));
}

TEST_F(PathGroupTest, ArgumentErrorsComeBeforeFolderFailures) {
    // An unknown folder and a refused path are argument errors even where no folder resolves.
    environment_.set("HOME", "relative");
    EXPECT_EQ(ask("resolve_directory", {{"directory", "AppData"}, {"path", "../x"}}),
              command_error("invalid args `path` for command `resolve_directory`: a path with a "
                            "`..` segment is refused"));
    EXPECT_EQ(ask("resolve_directory", {{"directory", "Runtime"}, {"path", "/x"}}),
              command_error("invalid args `path` for command `resolve_directory`: an absolute "
                            "path is refused; give a path relative to the folder"));
}

TEST_F(PathGroupTest, UnknownFolderNamesAreRefused) {
    const std::string prefix = "invalid args `directory` for command `resolve_directory`: ";
    // Names must match exactly. These miss by case, by a plural or by a trailing space, and
    // "Music" is refused because that folder goes by the name Audio.
    for (const char* name :
         {"appdata", "APPDATA", "Documents", "Downloads", "Pictures", "", "AppData ", "Music"}) {
        SCOPED_TRACE(name);
        const auto answer = folder(name);
        ASSERT_FALSE(answer);
        // The text lists the accepted names in a fixed order, so adding, renaming or moving a
        // folder name changes this expectation too.
        EXPECT_EQ(answer.error(),
                  prefix + "unknown folder `" + name +
                      "`, expected one of `AppData`, `AppConfig`, `AppCache`, `AppLog`, "
                      "`AppLocalData`, `Home`, `Temp`, `Cache`, `Config`, `Data`, `LocalData`, "
                      "`Desktop`, `Document`, `Download`, `Picture`, `Public`, `Video`, "
                      "`Audio`, `Template`, `Runtime`, `Executable`, `Font`, `Resource`");
    }
    // A missing key and a value of the wrong type share the prefix, but each has its own text,
    // distinct from the list of names.
    EXPECT_EQ(ask("resolve_directory", json::object()),
              command_error(prefix + "command resolve_directory missing required key directory"));
    EXPECT_EQ(ask("resolve_directory", {{"directory", 3}}),
              command_error(prefix + "invalid type: integer `3`, expected a string"));
}

// The pure commands through the group: answers, and the argument errors of each.
TEST_F(PathGroupTest, PathTextCommands) {
    // `args` is the whole argument value and need not be an object: the last row sends an array
    // and expects the same error as for a missing key.
    struct Case {
        const char* command;
        json args;
        CommandResult expected;
    };
    const auto error = [](const std::string& text) { return command_error(text); };
    // The commands differ in how they treat slashes and dots. join and normalize keep a trailing
    // slash, as in "/a/b/", while basename ignores it and answers "b". A later part with a leading
    // slash does not start join afresh: "/a" and "/b/" give "/a/b/". extname looks at the last
    // segment only and answers without the dot, so "b.tar.gz" gives "gz", while ".profile" and
    // "/a.d/file" have no extension, which is an error and not an empty answer. An `ext` that does
    // not match leaves the basename whole.
    const Case cases[] = {
        {"basename", {{"path", "/a/b.txt"}}, json("b.txt")},
        {"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, json("b")},
        {"basename", {{"path", "/a/b.txt"}, {"ext", nullptr}}, json("b.txt")},
        {"basename", {{"path", "/a/b.txt"}, {"ext", ".md"}}, json("b.txt")},
        {"basename", {{"path", "/a/b/"}}, json("b")},
        {"basename", json::object(),
         error("invalid args `path` for command `basename`: command basename missing required "
               "key path")},
        {"basename",
         {{"path", "/a"}, {"ext", true}},
         error("invalid args `ext` for command `basename`: invalid type: boolean `true`, "
               "expected a string")},
        {"dirname", {{"path", "/a/b/c.txt"}}, json("/a/b")},
        {"dirname", {{"path", "c.txt"}}, json(".")},
        {"dirname",
         {{"path", nullptr}},
         error("invalid args `path` for command `dirname`: invalid type: null, expected a "
               "string")},
        {"extname", {{"path", "/a/b.tar.gz"}}, json("gz")},
        {"extname", {{"path", "/a/.profile"}}, error("Path has no extension: /a/.profile")},
        {"extname", {{"path", "/a.d/file"}}, error("Path has no extension: /a.d/file")},
        {"extname", {{"path", ""}}, error("Path has no extension: ")},
        {"extname",
         {{"path", 1.5}},
         error("invalid args `path` for command `extname`: invalid type: floating point `1.5`, "
               "expected a string")},
        {"join", {{"paths", {"a", "b", "../c"}}}, json("a/c")},
        {"join", {{"paths", {"/a", "/b/"}}}, json("/a/b/")},
        {"join", {{"paths", json::array()}}, json(".")},
        {"join",
         {{"paths", "a/b"}},
         error("invalid args `paths` for command `join`: invalid type: string \"a/b\", "
               "expected a sequence")},
        {"join",
         {{"paths", {"a", 2}}},
         error("invalid args `paths` for command `join`: invalid type: integer `2`, expected "
               "a string")},
        {"join",
         {{"path", {"a"}}},
         error("invalid args `paths` for command `join`: command join missing required key "
               "paths")},
        {"normalize", {{"path", "/a/./b/../c//"}}, json("/a/c/")},
        {"normalize", {{"path", ""}}, json(".")},
        {"normalize",
         {{"path", {"a"}}},
         error("invalid args `path` for command `normalize`: invalid type: sequence, expected "
               "a string")},
        {"is_absolute", {{"path", "/x"}}, json(true)},
        {"is_absolute", {{"path", "x/y"}}, json(false)},
        {"is_absolute", {{"path", ""}}, json(false)},
        {"is_absolute",
         {{"path", {{"a", 1}}}},
         error("invalid args `path` for command `is_absolute`: invalid type: map, expected a "
               "string")},
        {"resolve", {{"paths", {"/x", "y", "../z"}}}, json("/x/z")},
        {"resolve",
         {{"paths", {{{"a", 1}}}}},
         error("invalid args `paths` for command `resolve`: invalid type: map, expected a "
               "string")},
        {"resolve", json::array(),
         error("invalid args `paths` for command `resolve`: command resolve missing required "
               "key paths")},
    };
    for (const auto& [command, args, expected] : cases) {
        SCOPED_TRACE(std::string(command) + " " + args.dump());
        EXPECT_EQ(ask(command, args), expected);
    }
}

// Changes the process's current folder for one test.
class ScopedCurrentFolder {
public:
    // The old folder is saved in the initialiser, before the change. If the change throws, the
    // destructor does not run, and none is needed since the process has not moved.
    explicit ScopedCurrentFolder(const std::filesystem::path& folder)
        : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    // A copy would go back to the saved folder a second time, perhaps after other code had moved
    // on.
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;
    ~ScopedCurrentFolder() {
        // The overload that takes an error code reports a failure instead of throwing; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::current_path(saved_, ignored);
    }

private:
    std::filesystem::path saved_;
};

TEST_F(PathGroupTest, ResolveUsesTheCurrentFolderAndNeverFollowsLinks) {
    const auto root = temp_.path();
    std::filesystem::create_directories(root / "real" / "inner");
    // The link leads two levels down so that the two readings of "link/.." differ: as text it is
    // the root, by way of the file system it would be root/real.
    std::filesystem::create_directory_symlink(root / "real" / "inner", root / "link");
    // A local of the test body, so the process leaves the temporary folder before the fixture,
    // which owns temp_, is destroyed.
    const ScopedCurrentFolder current(root);
    const std::string here = root.string();
    // No parts at all give the current folder, and an empty part adds nothing. Unlike join,
    // resolve drops a trailing slash: "" and "a/" end in "/a". A leading ".." climbs above the
    // current folder and is not refused as it is in resolve_directory.
    const std::pair<json, std::string> cases[] = {
        {json::array(), here},
        {{"a", "b"}, here + "/a/b"},
        {{"", "a/"}, here + "/a"},
        {{"..", "x"}, root.parent_path().string() + "/x"},
        // Lexical: "link/.." is the current folder, not the link target's parent "real".
        {{"link", ".."}, here},
        {{"link/../inner"}, here + "/inner"},
        {{"/elsewhere", "rel"}, "/elsewhere/rel"},
    };
    for (const auto& [paths, expected] : cases) {
        SCOPED_TRACE(paths.dump());
        EXPECT_EQ(ask("resolve", {{"paths", paths}}), CommandResult(json(expected)));
    }
    // normalize works on the text as well: "link" and ".." cancel out although the link exists on
    // disk.
    EXPECT_EQ(ask("normalize", {{"path", here + "/link/.."}}), CommandResult(json(here)));
    // The trailing slash does not count as an empty last segment, so the answer is the parent of
    // "link" and not "link" itself.
    EXPECT_EQ(ask("dirname", {{"path", here + "/link/"}}), CommandResult(json(here)));
}

TEST_F(PathGroupTest, UnknownCommandsAreLeftUnanswered) {
    // Near misses in case, spacing and spelling are not commands, and neither are "sep" and
    // "delimiter", which pages get as constants from the page script.
    for (const char* command :
         {"", "Join", "sep", "delimiter", "resolve_directory ", "temp_dir", "resolveDirectory"}) {
        SCOPED_TRACE(command);
        // Uses call instead of answer_of because no answer is expected: the request has to stay
        // pending, so that it can still be answered elsewhere.
        const auto outcome = testing::call(*group_, command, {{"path", "/a"}});
        EXPECT_FALSE(outcome.handled);
        EXPECT_EQ(outcome.answers, 0);
        EXPECT_TRUE(outcome.pending);
    }
}

TEST_F(PathGroupTest, EveryCommandAnswersExactlyOnceBeforeReturning) {
    for (const char* command : {"resolve_directory", "basename", "dirname", "extname", "join",
                                "normalize", "resolve", "is_absolute"}) {
        // The empty object lacks the key each command needs, and the second value holds `path`,
        // `paths` and `directory` together, so each command is tried once with its key missing and
        // once with it present. Both ways have to end in a single answer.
        for (const json& args :
             {json::object(), json{{"path", "a.b"}, {"paths", {"a"}}, {"directory", "Home"}}}) {
            SCOPED_TRACE(std::string(command) + " " + args.dump());
            const auto outcome = testing::call(*group_, command, args);
            EXPECT_TRUE(outcome.handled);
            EXPECT_EQ(outcome.answers, 1);
            EXPECT_FALSE(outcome.pending);
        }
    }
}

TEST(PathGroupSetup, NeedsTheApplicationIdentifier) {
    FakeHost host;
    // Emptied before setup, which is where the identifier is checked.
    host.config_.identity.identifier.clear();
    const auto group = make_path_group();
    const auto set_up = group->setup(nullptr, host);
    ASSERT_FALSE(set_up);
    EXPECT_EQ(set_up.error(), "the path group needs the application identifier");
    // After a failed setup a command still gets an answer, a refusal, so a page is not left
    // waiting.
    EXPECT_EQ(answer_of(*group, "resolve_directory", {{"directory", "AppData"}}),
              command_error("The path group is not set up"));
    EXPECT_EQ(group->name(), "path");
}

TEST(PathGroupScript, PublishesTheSeparatorsFromTheEmbeddedFile) {
    // The script is asked for without any setup, so it must not depend on the host or its
    // configuration.
    const auto group = make_path_group();
    const auto script = group->page_script();
    ASSERT_TRUE(script);
    EXPECT_TRUE(script->top_frame_only);
    // The macro holds the path of the script's source file. Binary mode keeps the bytes as they
    // are, so the embedded text has to match the file exactly, line ends included.
    std::ifstream file(ZORVIA_PATH_CONSTANTS_JS, std::ios::binary);
    ASSERT_TRUE(file) << ZORVIA_PATH_CONSTANTS_JS;
    const std::string source((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
    EXPECT_EQ(script->source, source);
    // Checks the statement itself, since the comparison above would pass for any content. It
    // assigns into `plugins`, so that object has to exist in the page before this script runs.
    EXPECT_NE(
        script->source.find("window.__ZORVIA_INTERNALS__.plugins.path = Object.freeze({ sep: '/', "
                            "delimiter: ':' });"),
        std::string::npos);
}

} // namespace
} // namespace zorvia::shell::groups
