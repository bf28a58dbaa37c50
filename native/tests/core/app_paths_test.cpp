/*
 * Checks where the data folder lands for different values of HOME and XDG_DATA_HOME, and how the
 * home folder is found. Tests that depend on the environment set both variables first, so the
 * values on the machine running them do not decide the result. The macOS rule takes the home
 * folder as an argument and needs no such setup.
 */
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/app_paths.hpp"
#include "support/test_support.hpp"

namespace zorvia::core {
namespace {

using zorvia::testing::ScopedEnvironment;

TEST(AppPaths, DataFolderFollowsXdgThenHome) {
    struct Case {
        const char* home;
        const char* xdg;
        std::optional<std::string> expected;
    };
    // Only an absolute XDG_DATA_HOME is used: /data wins over HOME, while relative/path and the
    // empty text fall back to .local/share under HOME.
    const Case cases[] = {
        {"/home/ada", nullptr, "/home/ada/.local/share/com.quarnelis.zorvia"},
        {"/home/ada", "/data", "/data/com.quarnelis.zorvia"},
        {"/home/ada", "relative/path", "/home/ada/.local/share/com.quarnelis.zorvia"},
        {"/home/ada", "", "/home/ada/.local/share/com.quarnelis.zorvia"},
    };
    for (const auto& [home, xdg, expected] : cases) {
        SCOPED_TRACE(std::string(home) + " / " + (xdg ? xdg : "(unset)"));
        ScopedEnvironment environment;
        environment.set("HOME", home);
        // A null pointer stands for an unset variable, which is a different case from an empty
        // one.
        environment.set("XDG_DATA_HOME", xdg);
        auto folder = app_data_folder("com.quarnelis.zorvia");
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->string(), *expected);
    }
}

TEST(AppPaths, EmptyHomeFallsBackToTheUserDatabase) {
    ScopedEnvironment environment;
    environment.set("HOME", "");
    environment.set("XDG_DATA_HOME", nullptr);
    auto home = home_folder();
    ASSERT_TRUE(home); // the test runs as a user with a passwd entry
    EXPECT_TRUE(home->is_absolute());
}

TEST(AppPaths, MacosRuleIsHomeLibraryApplicationSupport) {
    EXPECT_EQ(macos_app_data_folder("/Users/ada", "com.quarnelis.zorvia").string(),
              "/Users/ada/Library/Application Support/com.quarnelis.zorvia");
}

} // namespace
} // namespace zorvia::core
