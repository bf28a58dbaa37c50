#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "package_builder.hpp"
#include "services/updater/package_install.hpp"
#include "support/private_namespaces.hpp"

namespace zorvia::services::updater {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using store::testing::run_in_child;

constexpr std::string_view skip_mark = "SKIP: ";

// Root without the rights that let it ignore permission bits, in the effective set only: a
// program it executes gets them back, as one started by pkexec has them.
std::string drop_effective_file_rights() {
    __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> sets{};
    if (::syscall(SYS_capget, &header, sets.data()) != 0) {
        return std::string("capget: ") + std::strerror(errno);
    }
    for (const unsigned right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        sets.at(right / 32).effective &= ~(1U << (right % 32));
    }
    if (::syscall(SYS_capset, &header, sets.data()) != 0) {
        return std::string("capset: ") + std::strerror(errno);
    }
    return {};
}

// A bundle in `apps/`, a user temporary folder, and a `pkexec` on PATH that notes each call in
// `calls` and then either runs its arguments (as pkexec does once the password is given) or
// exits 126 (the dialog cancelled).
class BundleWithPrivilegedRunner : public ::testing::Test {
protected:
    void SetUp() override {
        write_bundle(location, bundle_entries("old"));
        old_bundle = tree_snapshot(location);
        TempFolder reference;
        write_bundle(reference.path() / "Zorvia", bundle_entries("new"));
        const auto installed = install_package(package, reference.path() / "Zorvia");
        ASSERT_TRUE(installed.has_value()) << installed.error();
        new_bundle = tree_snapshot(reference.path() / "Zorvia");
    }

    void write_runner(std::string_view outcome) {
        const auto runner = stubs.path() / "pkexec";
        // Its arguments are /bin/sh -c SCRIPT sh LOCATION NEW BACKUP; it notes where NEW was
        // staged.
        write_text(runner, "#!/bin/sh\necho \"$6\" >> \"$(dirname \"$0\")/calls\"\n" +
                               std::string(outcome) + "\n");
        fs::permissions(runner, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    }

    // Runs the installation in a child that is root (in a user namespace when the tests are not),
    // after `prepare`; reports the failure text, or nothing on success.
    std::string install_in_child(const std::function<std::string()>& prepare) {
        const auto outcome = run_in_child([&]() -> std::string {
            if (::getuid() != 0) {
                if (auto entered = zorvia::testing::enter_private_namespaces(0); !entered) {
                    return std::string(skip_mark) + entered.error();
                }
            }
            if (auto prepared = prepare(); !prepared.empty()) {
                return std::string(skip_mark) + prepared;
            }
            const std::string path = stubs.path().string() + ":" + std::getenv("PATH");
            ::setenv("PATH", path.c_str(), 1);
            const auto installed =
                install_package(package, location, InstallSystem{.user_temp_folder = temp.path()});
            return installed ? "" : "failed: " + installed.error();
        });
        return outcome.report;
    }

    bool runner_called() const { return fs::exists(stubs.path() / "calls"); }
    // Whether the runner was handed a new tree staged in `folder`.
    bool staged_in(const fs::path& folder) const {
        return read_text(stubs.path() / "calls").starts_with((folder / ".zorvia-update-").string());
    }

    void expect_nothing_left() {
        fs::permissions(apps, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(staging_left_in(apps), std::vector<std::string>{});
        EXPECT_EQ(staging_left_in(temp.path()), std::vector<std::string>{});
    }

    TempFolder root;
    TempFolder temp;
    TempFolder stubs;
    fs::path apps = root.path() / "apps";
    fs::path location = apps / "Zorvia";
    std::string package = package_bytes(bundle_entries("new"));
    std::map<std::string, std::string> old_bundle;
    std::map<std::string, std::string> new_bundle;
};

// The bundle's folder may not be written, so staging goes to the temporary folder and the move
// through the runner, whose outcome decides; a bundle is in place whatever it does.
TEST_F(BundleWithPrivilegedRunner, AFolderWeMayNotWriteIsReplacedOnlyThroughTheRunner) {
    struct Case {
        std::string name;
        std::string runner; // the stand-in's last line
        std::string report;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"password given", "exec \"$@\"", "", true},
        {"dialog cancelled", "exit 126", "failed: Failed to move the new app into place", false},
        // The new tree vanishes after the bundle was moved aside, which must then come back.
        {"new tree gone", "rm -rf -- \"$6\"; exec \"$@\"",
         "failed: Failed to move the new app into place", false},
    };
    for (const auto& item : cases) {
        fs::permissions(apps, fs::perms::owner_all);
        fs::remove_all(location);
        fs::remove(stubs.path() / "calls");
        write_bundle(location, bundle_entries("old"));
        const auto installed_before = tree_snapshot(location);
        write_runner(item.runner);
        const auto report = install_in_child([&] {
            fs::permissions(apps, fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
            return drop_effective_file_rights();
        });
        if (report.starts_with(skip_mark)) {
            GTEST_SKIP() << report;
        }
        EXPECT_EQ(report, item.report) << item.name;
        EXPECT_TRUE(runner_called() && staged_in(temp.path())) << item.name;
        EXPECT_EQ(tree_snapshot(location), item.replaced ? new_bundle : installed_before)
            << item.name;
        expect_nothing_left();
    }
}

// In a shared sticky folder, a bundle of another user may not be renamed by us (EPERM), though
// staging beside it works: the runner moves it, and our staging is removed.
TEST_F(BundleWithPrivilegedRunner, ABundleWeMayNotRenameInAStickyFolderGoesThroughTheRunner) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "giving the bundle to another user needs root";
    }
    constexpr uid_t other_user = 65534;
    fs::permissions(apps, fs::perms::all | fs::perms::sticky_bit);
    for (const auto& path : {apps, location}) {
        ASSERT_EQ(::chown(path.c_str(), other_user, other_user), 0) << std::strerror(errno);
    }
    write_runner("exec \"$@\"");
    const auto report = install_in_child(drop_effective_file_rights);
    if (report.starts_with(skip_mark)) {
        GTEST_SKIP() << report;
    }
    EXPECT_EQ(report, "");
    EXPECT_TRUE(runner_called() && staged_in(apps));
    EXPECT_EQ(tree_snapshot(location), new_bundle);
    expect_nothing_left();
}

// Mounts refuse for reasons other than rights: the system's text reaches the page, the bundle stays
// and no administrator is asked.
TEST_F(BundleWithPrivilegedRunner, MountsThatRefuseGiveTheSystemsTextAndNoPrivilegedMove) {
    struct Case {
        std::string name;
        fs::path mount_point;
        unsigned long read_only; // mount(2)'s flag type
        std::string report;
    };
    const std::vector<Case> cases = {
        {"read-only mount of the bundle's folder", apps, MS_RDONLY,
         "failed: Read-only file system (os error 30)"},
        {"the bundle is a mount point", location, 0,
         "failed: Device or resource busy (os error 16)"},
    };
    write_runner("exec \"$@\"");
    for (const auto& item : cases) {
        const auto report = install_in_child([&]() -> std::string {
            if (auto entered = zorvia::testing::enter_private_namespaces(CLONE_NEWNS); !entered) {
                return entered.error();
            }
            const char* at = item.mount_point.c_str();
            if (::mount(at, at, nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(nullptr, at, nullptr, MS_BIND | MS_REMOUNT | item.read_only, nullptr) !=
                    0) {
                return std::string("cannot bind-mount: ") + std::strerror(errno);
            }
            return {};
        });
        if (report.starts_with(skip_mark)) {
            GTEST_SKIP() << report;
        }
        EXPECT_EQ(report, item.report) << item.name;
        EXPECT_FALSE(runner_called()) << item.name;
        EXPECT_EQ(tree_snapshot(location), old_bundle) << item.name;
        expect_nothing_left();
    }
}

} // namespace
} // namespace zorvia::services::updater
