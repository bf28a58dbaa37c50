/*
 * Checks how a store's path is formed: first the joining of a page's relative path to the data
 * folder and the refusal texts, then the rule that finds the data folder itself. The folder tests
 * change environment variables, which belong to the whole process, so they go through a guard that
 * restores them when it leaves scope. The last test joins both halves by saving through a real
 * service and reading the file at the expected place.
 */
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app_paths.hpp"
#include "services/store/store_path.hpp"
#include "services/store/store_service.hpp"
#include "store_test_support.hpp"

namespace zorvia::services::store {
namespace {

TEST(StorePath, JoinsRelativeFilePathsToTheDataFolder) {
    const std::filesystem::path folder = "/home/ana/.local/share/com.quarnelis.zorvia";
    // Empty and "." components vanish, so "./a//b/./c.json" becomes a/b/c.json. Dots within a
    // longer name are ordinary characters, "~" is not expanded to the home folder, and case is
    // kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"settings.json", "/home/ana/.local/share/com.quarnelis.zorvia/settings.json"},
        {"sub/dir/s.json", "/home/ana/.local/share/com.quarnelis.zorvia/sub/dir/s.json"},
        {"./a//b/./c.json", "/home/ana/.local/share/com.quarnelis.zorvia/a/b/c.json"},
        {"a..b/..c", "/home/ana/.local/share/com.quarnelis.zorvia/a..b/..c"},
        {"~/x", "/home/ana/.local/share/com.quarnelis.zorvia/~/x"},
        {"Settings.JSON", "/home/ana/.local/share/com.quarnelis.zorvia/Settings.JSON"},
    };
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given);
        auto resolved = resolve_store_path(folder, given);
        ASSERT_TRUE(resolved.has_value()) << resolved.error();
        EXPECT_EQ(resolved->string(), expected);
    }
}

TEST(StorePath, RefusesPathsOutsideTheFolderWithAClearText) {
    const std::filesystem::path folder = "/data/app";
    // A ".." component is refused wherever it stands, even in "a/..", which would not climb above
    // the folder. The NUL case needs the explicit length 3, because a plain literal would end at
    // the NUL, and its message leaves the path out.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "The store path is empty; it must name a file in the application data folder."},
        {"/etc/passwd", "The store path \"/etc/passwd\" is refused: it is absolute; it must be "
                        "relative to the application data folder."},
        {"../settings.json", "The store path \"../settings.json\" is refused: a \"..\" component "
                             "would leave the application data folder."},
        {"a/../../b", "The store path \"a/../../b\" is refused: a \"..\" component would leave "
                      "the application data folder."},
        {"a/..", "The store path \"a/..\" is refused: a \"..\" component would leave the "
                 "application data folder."},
        {".", "The store path \".\" is refused: it names a folder, not a file."},
        {"sub/", "The store path \"sub/\" is refused: it names a folder, not a file."},
        {std::string("a\0b", 3), "The store path is refused: it contains a NUL character."},
    };
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given);
        auto resolved = resolve_store_path(folder, given);
        ASSERT_FALSE(resolved.has_value()) << resolved->string();
        EXPECT_EQ(resolved.error(), expected);
    }
}

TEST(StorePath, NoDataFolderIsUnknownPath) {
    // Without a data folder even a well-formed path can't be resolved.
    auto resolved = resolve_store_path(std::nullopt, "settings.json");
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error(), "unknown path");
}

// Sets environment variables for one test and puts the old values back.
class EnvironmentGuard {
public:
    // A null value removes the variable, which is not the same as setting it to an empty string.
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // Copied into a string, because the text getenv points to may change or go away with the
        // setenv below.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvironmentGuard() {
        // Goes backwards so that a name set twice ends at its first value: with A saved first and
        // B second, B is put back, then A.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }

private:
    // Name and earlier value in the order of the set calls; nullopt means the variable did not
    // exist.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(AppDataFolder, FollowsTheLinuxRule) {
    struct Case {
        const char* xdg_data_home;
        const char* home;
        std::string expected;
    };
    // XDG_DATA_HOME counts only when it is an absolute path; unset, relative and empty values all
    // fall back to .local/share under HOME.
    const std::vector<Case> cases = {
        {"/xdg/data", "/home/ana", "/xdg/data/com.quarnelis.zorvia"},
        {nullptr, "/home/ana", "/home/ana/.local/share/com.quarnelis.zorvia"},
        {"relative/data", "/home/ana", "/home/ana/.local/share/com.quarnelis.zorvia"},
        {"", "/home/ana", "/home/ana/.local/share/com.quarnelis.zorvia"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.expected);
        // Lives inside the loop, so each case starts from the original environment.
        EnvironmentGuard environment;
        environment.set("XDG_DATA_HOME", test.xdg_data_home);
        environment.set("HOME", test.home);
        auto folder = core::app_data_folder("com.quarnelis.zorvia");
        ASSERT_TRUE(folder.has_value());
        EXPECT_EQ(folder->string(), test.expected);
    }
}

TEST(AppDataFolder, EmptyHomeFallsBackToTheUserDatabase) {
    EnvironmentGuard environment;
    environment.set("XDG_DATA_HOME", nullptr);
    environment.set("HOME", "");
    auto folder = core::app_data_folder("com.quarnelis.zorvia");
    ASSERT_TRUE(folder.has_value());
    // The home folder now depends on the account running the test, so only the shape and the
    // ending can be checked.
    EXPECT_TRUE(folder->is_absolute());
    EXPECT_TRUE(folder->string().ends_with("/.local/share/com.quarnelis.zorvia"));
}

TEST(AppDataFolder, KeepsTheMacosRuleAsAPureFunction) {
    EXPECT_EQ(core::macos_app_data_folder("/Users/ana", "com.quarnelis.zorvia").string(),
              "/Users/ana/Library/Application Support/com.quarnelis.zorvia");
}

// The service with the platform rule: XDG_DATA_HOME decides where the file lands.
TEST(AppDataFolder, TheServiceWritesIntoTheLinuxDataFolder) {
    // Declared first and so destroyed last: the folder outlives the environment guard, the host
    // and the service.
    testing::TempFolder root;
    EnvironmentGuard environment;
    environment.set("XDG_DATA_HOME", root.path().c_str());
    testing::FakeHost host;
    // data_folder stays unset, unlike in the harness, so the folder comes from the environment set
    // above.
    StoreServiceOptions options;
    // This clock is never advanced, so no auto-save fires and the file comes from the explicit
    // save.
    options.timers = std::make_shared<testing::ManualTimers>();
    auto service = make_store_service(std::move(options));
    ASSERT_TRUE(service->setup(nullptr, host).has_value());

    auto rid = testing::call(*service, "load", {{"path", "nested/settings.json"}});
    ASSERT_TRUE(rid.has_value()) << rid.error();
    ASSERT_TRUE(testing::call(*service, "set", {{"rid", *rid}, {"key", "k"}, {"value", 1}}));
    ASSERT_TRUE(testing::call(*service, "save", {{"rid", *rid}}));
    EXPECT_EQ(testing::read_text(root.path() / "com.quarnelis.zorvia/nested/settings.json"),
              "{\n  \"k\": 1\n}");
    // Empties the table while the service still exists; the locals are destroyed in reverse, the
    // service before the host.
    host.app_resources().clear();
}

} // namespace
} // namespace zorvia::services::store
