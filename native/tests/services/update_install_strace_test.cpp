#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "package_builder.hpp"
#include "services/updater/package_install.hpp"

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace zorvia::services::updater {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The file and descriptor calls at which the installation may be killed.
constexpr std::string_view kill_points = "%file,%desc";

struct Finished {
    bool killed = false;
    int exit_code = -1;
    std::string output;
};

// Runs a program found on PATH and collects its standard output (through a file).
Finished run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const TempFolder folder;
    const auto output = folder.path() / "output";
    posix_spawn_file_actions_t actions{};
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return {};
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return {.killed =
                WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL),
            .exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            .output = read_text(output)};
}

bool strace_available() {
    return std::system("strace -V >/dev/null 2>&1") == 0;
}

// Kills the installation at its first, second, ... file or descriptor call until one run
// completes. After every kill the location holds the old or the new bundle, whole, and the next
// installation succeeds and leaves no staging behind.
TEST(UpdateInstallUnderStrace, AKillAnywhereLeavesTheOldOrTheNewBundle) {
    if (!strace_available()) {
        GTEST_SKIP() << "strace is not installed";
    }
    TempFolder files;
    const auto package = files.path() / "package.tar.gz";
    write_text(package, package_bytes(bundle_entries("new")));
    TempFolder reference;
    write_bundle(reference.path() / "Zorvia", bundle_entries("old"));
    ASSERT_TRUE(install_package(package_bytes(bundle_entries("new")), reference.path() / "Zorvia")
                    .has_value());
    const auto new_bundle = tree_snapshot(reference.path() / "Zorvia");

    const std::string tool = ZORVIA_INSTALL_PACKAGE_TOOL;
    int kills = 0;
    int left_new = 0;
    for (int call = 1;; ++call) {
        TempFolder root;
        TempFolder temp;
        const auto location = root.path() / "apps" / "Zorvia";
        write_bundle(location, bundle_entries("old"));
        const auto old_bundle = tree_snapshot(location);

        const auto under_strace =
            run({"strace", "-f", "-o", "/dev/null", "-e",
                 "inject=" + std::string(kill_points) + ":signal=KILL:when=" + std::to_string(call),
                 tool, package.string(), location.string(), temp.path().string()});
        const auto after_kill =
            fs::exists(location) ? tree_snapshot(location) : std::map<std::string, std::string>{};
        EXPECT_TRUE(after_kill == old_bundle || after_kill == new_bundle)
            << "killed at call " << call << ": the location holds neither bundle whole";

        const auto again = run({tool, package.string(), location.string(), temp.path().string()});
        EXPECT_EQ(again.exit_code, 0) << "the installation after a kill at call " << call;
        EXPECT_EQ(tree_snapshot(location), new_bundle) << call;
        EXPECT_EQ(staging_left_in(location.parent_path()), std::vector<std::string>{}) << call;
        if (!under_strace.killed) {
            EXPECT_EQ(under_strace.exit_code, 0);
            break;
        }
        ++kills;
        left_new += after_kill == new_bundle ? 1 : 0;
        ASSERT_LT(kills, 5000) << "the installation never completed under strace";
    }
    std::cout << "[kill points] " << kills << " runs killed at a file or descriptor call, "
              << left_new << " of them after the swap\n";
    // Kills came both before the swap and after it, so both halves were tried.
    EXPECT_GT(left_new, 0);
    EXPECT_GT(kills, left_new);
    RecordProperty("kill_points", kills);
}

// Where the file system cannot exchange two folders (strace makes the first renameat2 fail with
// EINVAL), two renames through the backup folder replace the bundle; when the second fails, the
// bundle is moved back and the system's text reaches the page.
TEST(UpdateInstallUnderStrace, WithoutExchangeTwoRenamesReplaceTheBundleOrPutItBack) {
    if (!strace_available()) {
        GTEST_SKIP() << "strace is not installed";
    }
    struct Case {
        std::string name;
        std::string refused_calls; // of renameat2, counted from 1
        std::string report;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"exchange refused", "1", "", true},
        {"exchange and moving aside refused", "1..2", "Invalid argument (os error 22)\n", false},
        // Calls 1 and 3: the exchange and moving the new bundle in; call 4 moves the old one back.
        {"exchange and moving in refused", "1+2", "Invalid argument (os error 22)\n", false},
    };
    TempFolder files;
    const auto package = files.path() / "package.tar.gz";
    write_text(package, package_bytes(bundle_entries("new")));
    for (const auto& item : cases) {
        TempFolder root;
        TempFolder temp;
        const auto location = root.path() / "apps" / "Zorvia";
        write_bundle(location, bundle_entries("old"));
        const auto old_bundle = tree_snapshot(location);
        const auto finished = run({"strace", "-f", "-o", "/dev/null", "-e",
                                   "inject=renameat2:error=EINVAL:when=" + item.refused_calls,
                                   ZORVIA_INSTALL_PACKAGE_TOOL, package.string(), location.string(),
                                   temp.path().string()});
        EXPECT_EQ(finished.output, item.report) << item.name;
        EXPECT_EQ(finished.exit_code, item.replaced ? 0 : 1) << item.name;
        EXPECT_EQ(read_text(location / "zorvia.bundle"),
                  item.replaced ? "new marker\n" : "old marker\n")
            << item.name;
        if (!item.replaced) {
            EXPECT_EQ(tree_snapshot(location), old_bundle) << item.name;
        }
        EXPECT_EQ(staging_left_in(location.parent_path()), std::vector<std::string>{}) << item.name;
    }
}

} // namespace
} // namespace zorvia::services::updater
