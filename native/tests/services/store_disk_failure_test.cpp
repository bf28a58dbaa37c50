/*
 * Checks what a store does when the system refuses a write: a full disk, a read-only mount and a
 * folder without write permission. Each scenario runs in a child process, because it changes
 * mounts or user rights that the test process must keep. The child saves once successfully, brings
 * about the obstacle, saves again and collects its findings in a string. An empty string means
 * success, one starting with the skip mark means the machine cannot set up the scenario, and
 * check_child turns either into a gtest result in the parent.
 */
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "services/store/settings_format.hpp"
#include "services/store/store.hpp"
#include "store_test_support.hpp"
#include "support/private_namespaces.hpp"

namespace zorvia::services::store {
namespace {

using testing::read_text;

// Has to stand at the very start of a report: check_child looks for it only there, then cuts it
// off and shows the rest as the reason.
constexpr std::string_view skip_mark = "SKIP: ";

// A store on `folder` without timers or events, as a child process can run it.
std::shared_ptr<Store> make_store(const std::filesystem::path& file) {
    // With no auto-save delay and with manual timers, the tests decide when a write happens by
    // calling save().
    auto environment = std::make_shared<StoreEnvironment>();
    environment->timers = std::make_shared<testing::ManualTimers>();
    return std::make_shared<Store>(environment, StoreSetup{.path = file,
                                                           .entries = {},
                                                           .defaults = std::nullopt,
                                                           .auto_save_delay = std::nullopt,
                                                           .format = json_format(),
                                                           .file_malformed = false});
}

// In a private mount namespace, so that nothing of the mount is seen outside the child.
std::string mount_small_tmpfs(const std::filesystem::path& at, const char* options) {
    // This error is passed on as it came, so it leads to a skip only if its own text starts with
    // the skip mark; otherwise the test fails with it.
    if (auto entered = zorvia::testing::enter_private_namespaces(CLONE_NEWNS); !entered) {
        return entered.error() + "\n";
    }
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0) {
        return std::string(skip_mark) + "cannot mount a tmpfs: " + std::strerror(errno);
    }
    // Empty means mounted. Callers return any other text at once as the report of the child.
    return {};
}

// Used in place of gtest assertions, whose failures would be recorded in the child and not reach
// the parent. The newline keeps several appended failures apart.
std::string expect(bool condition, const std::string& what) {
    return condition ? "" : what + "\n";
}

// Counts direct entries only, without going into subfolders. It reveals temporary files that a
// failed save left next to the settings file.
std::size_t items_in(const std::filesystem::path& folder) {
    std::size_t items = 0;
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(folder)) {
        ++items;
    }
    return items;
}

// GTEST_SKIP returns from this function only, not from the test that called it, so the call must
// remain the last statement of a test.
void check_child(const testing::ChildOutcome& outcome) {
    if (outcome.report.starts_with(skip_mark)) {
        GTEST_SKIP() << outcome.report.substr(skip_mark.size());
    }
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.report, "");
}

// The first save fits into the 64 KiB mount; the second, with a 200 KiB value, cannot.
TEST(StoreDiskFailures, AFullDiskLosesNothing) {
    testing::TempFolder mount_point;
    const auto outcome = testing::run_in_child([&]() -> std::string {
        // The mount must be in place before the first save, because it hides whatever the folder
        // held until then.
        if (auto mounted = mount_small_tmpfs(mount_point.path(), "size=64k"); !mounted.empty()) {
            return mounted;
        }
        const auto file = mount_point.path() / "data" / "settings.json";
        auto store = make_store(file);
        store->set("k", "small");
        if (auto saved = store->save(); !saved) {
            return "first save failed: " + saved.error();
        }
        const std::string before = read_text(file);
        // 200 * 1024 is 204800 bytes against a limit of 65536, so the write runs out of space
        // however little the rest takes.
        store->set("big", std::string(200UZ * 1024, 'x'));
        auto full = store->save();
        std::string failures;
        failures += expect(!full.has_value(), "the save on a full disk succeeded");
        // The message argument is built even when the condition holds, and error() may be read
        // only on a failed result, hence the guard.
        if (!full) {
            failures += expect(full.error() == "No space left on device (os error 28)",
                               "unexpected error: " + full.error());
        }
        failures += expect(read_text(file) == before, "the old file changed");
        // The one permitted item is settings.json itself.
        failures += expect(items_in(file.parent_path()) == 1, "a temporary file was left");
        failures += expect(store->get("big").second, "the entry was dropped from memory");
        // Without the large entry the content fits again, which shows that the failed save left
        // the store usable.
        store->remove("big");
        failures += expect(store->save().has_value(), "the save after freeing space failed");
        failures += expect(read_settings(read_text(file)).has_value(), "the file does not parse");
        return failures;
    });
    check_child(outcome);
}

TEST(StoreDiskFailures, AReadOnlyFolderRefusesTheWriteAndKeepsTheFile) {
    testing::TempFolder mount_point;
    const auto outcome = testing::run_in_child([&]() -> std::string {
        if (auto mounted = mount_small_tmpfs(mount_point.path(), "size=1m"); !mounted.empty()) {
            return mounted;
        }
        const auto file = mount_point.path() / "settings.json";
        auto store = make_store(file);
        store->set("k", 1);
        if (auto saved = store->save(); !saved) {
            return "first save failed: " + saved.error();
        }
        const std::string before = read_text(file);
        // Remounting changes the flags of the existing mount and keeps its content, so the file
        // from the first save is still there to compare. It has to follow that save, which needs a
        // writable mount.
        if (::mount(nullptr, mount_point.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY,
                    nullptr) != 0) {
            return std::string(skip_mark) + "cannot remount read-only: " + std::strerror(errno);
        }
        // The value differs from the saved 1, so a write that got through would show up in the
        // comparison with the old text.
        store->set("k", 2);
        auto refused = store->save();
        std::string failures;
        failures += expect(!refused.has_value(), "the save on a read-only folder succeeded");
        if (!refused) {
            failures += expect(refused.error() == "Read-only file system (os error 30)",
                               "unexpected error: " + refused.error());
        }
        failures += expect(read_text(file) == before, "the old file changed");
        return failures;
    });
    check_child(outcome);
}

TEST(StoreDiskFailures, AFolderWithoutWriteRightsRefusesTheWrite) {
    testing::TempFolder root;
    const auto folder = root.path() / "locked";
    std::filesystem::create_directories(folder);
    // Others may look in, as the unprivileged child must.
    std::filesystem::permissions(root.path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    const auto outcome = testing::run_in_child([&]() -> std::string {
        const auto file = folder / "settings.json";
        auto store = make_store(file);
        store->set("k", 1);
        if (auto saved = store->save(); !saved) {
            return "first save failed: " + saved.error();
        }
        using std::filesystem::perms;
        // Replaces the mode with read and search rights for everyone, 0555. Without write
        // permission no file can be created or renamed in the folder, while the old one can still
        // be reached for the last check. This comes after the first save, which needs to write
        // here, and before root rights are dropped, because changing the mode takes the owner or
        // root.
        std::filesystem::permissions(folder, perms::owner_read | perms::owner_exec |
                                                 perms::group_read | perms::group_exec |
                                                 perms::others_read | perms::others_exec);
        // Root ignores permission bits: become an ordinary user first.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            // The group is changed before the user, since a process that has given up root may no
            // longer choose its group.
            return std::string(skip_mark) + "cannot drop root rights: " + std::strerror(errno);
        }
        store->set("k", 2);
        auto refused = store->save();
        std::string failures;
        failures += expect(!refused.has_value(), "the save succeeded");
        if (!refused) {
            failures += expect(refused.error() == "Permission denied (os error 13)",
                               "unexpected error: " + refused.error());
        }
        // Compared with the literal text of the first save: two spaces of indentation, no newline
        // at the end and the value 1, not the refused 2.
        failures += expect(read_text(file) == "{\n  \"k\": 1\n}", "the old file changed");
        return failures;
    });
    check_child(outcome);
}

} // namespace
} // namespace zorvia::services::store
