/*
 * Installs packages built in memory over a bundle in a temporary folder and judges the result by
 * comparing snapshots of whole folder trees. The fixture writes the old bundle and two sentinels,
 * then records the tree, and its tests install through one helper that also supplies the temporary
 * folder. A successful installation is checked against the expected new content, a refused one
 * against the recorded tree. Both places where staging may be left are searched afterwards. The
 * path rules for entries and links are also tested directly, without a package.
 */
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "package_builder.hpp"
#include "services/updater/entry_paths.hpp"
#include "services/updater/package_install.hpp"

namespace zorvia::services::updater {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// An installed bundle `apps/Zorvia` with a sentinel file beside it and one a folder higher, which
// no package may reach.
class InstalledBundle : public ::testing::Test {
protected:
    // The snapshot comes last and covers the root, not just the bundle, so that a later comparison
    // also notices a changed sentinel or a stray file beside the bundle.
    void SetUp() override {
        write_bundle(location, bundle_entries("old"));
        write_text(apps / "sentinel", "keep");
        write_text(root.path() / "sentinel", "keep");
        before = tree_snapshot(root.path());
    }

    // Passing the fixture's own temporary folder keeps staging that goes there within reach of
    // expect_no_staging_left.
    std::expected<void, std::string> install(const std::string& package) {
        return install_package(package, location, InstallSystem{.user_temp_folder = temp.path()});
    }

    // Nothing of the installation is left beside the bundle or in the temporary folder.
    void expect_no_staging_left() {
        EXPECT_EQ(staging_left_in(apps), std::vector<std::string>{});
        EXPECT_EQ(staging_left_in(temp.path()), std::vector<std::string>{});
    }

    // Members are initialised in the order they are declared: `apps` is built from `root` and
    // `location` from `apps`, so these three must keep their order.
    TempFolder root;
    TempFolder temp;
    fs::path apps = root.path() / "apps";
    fs::path location = apps / "Zorvia";
    std::map<std::string, std::string> before;
};

TEST(PackageEntryPaths, DropTheFirstComponentAndNeverLeaveTheFolder) {
    const fs::path folder = "/x/new";
    struct Case {
        std::string entry;
        std::string target; // empty: refused
    };
    // The first component is dropped whatever it is: from "./Zorvia/zorvia.bundle" only the dot
    // goes and Zorvia stays in the target. Later single dots and doubled slashes vanish. A dot-dot
    // is refused wherever it stands, even in "Zorvia/share/..", which would still end inside the
    // folder.
    const std::vector<Case> cases = {
        {"Zorvia", "/x/new"},
        {"Zorvia/", "/x/new"},
        {"Zorvia/share/icon.png", "/x/new/share/icon.png"},
        {"Zorvia//share/./icon.png", "/x/new/share/icon.png"},
        {"./Zorvia/zorvia.bundle", "/x/new/Zorvia/zorvia.bundle"},
        {".", "/x/new"},
        {"../x", ""},
        {"Zorvia/../../x", ""},
        {"Zorvia/share/..", ""},
        {"/etc/passwd", ""},
        {"", ""},
    };
    for (const auto& item : cases) {
        const auto target = entry_target(item.entry, folder);
        if (item.target.empty()) {
            ASSERT_FALSE(target.has_value()) << item.entry;
            EXPECT_TRUE(target.error().starts_with("failed to unpack `" + item.entry + "`"))
                << target.error();
        } else {
            ASSERT_TRUE(target.has_value()) << item.entry << ": " << target.error();
            EXPECT_EQ(target->string(), item.target) << item.entry;
        }
    }
    // Link text is resolved from the folder that holds the link. For share/a, "../zorvia_desktop"
    // ends at /x/new/zorvia_desktop, inside, while "../../sentinel" ends at /x/sentinel, outside.
    // A link to the top folder itself is still allowed.
    EXPECT_TRUE(link_text_stays_inside(folder / "share/a", "../zorvia_desktop", folder));
    EXPECT_TRUE(link_text_stays_inside(folder / "a", ".", folder));
    EXPECT_FALSE(link_text_stays_inside(folder / "share/a", "../../sentinel", folder));
    EXPECT_FALSE(link_text_stays_inside(folder / "a", "/etc/passwd", folder));
}

TEST_F(InstalledBundle, ReplacesTheBundleKeepingModesTimesAndLinks) {
    auto entries = bundle_entries("new");
    // Special mode bits must not survive the installation: 06755 is expected back as 755, and the
    // sticky folder's 01777 as 777.
    entries.push_back(file("Zorvia/share/setuid-tool", "tool", 06755));
    entries.push_back(folder("Zorvia/share/sticky/", 01777));
    entries.push_back(file("Zorvia/share/sticky/private", "p", 0600, 1'234'567'890));
    entries.push_back(symlink("Zorvia/share/up", "../zorvia_desktop"));
    // Taken before the installation so that the inode can be compared afterwards: a different one
    // shows that a new folder took the old one's place instead of being filled in place.
    struct stat old_location {};
    ASSERT_EQ(::stat(location.c_str(), &old_location), 0);

    const auto installed = install(package_bytes(entries));
    ASSERT_TRUE(installed.has_value()) << installed.error();

    TempFolder expected_folder;
    write_bundle(expected_folder.path() / "Zorvia", bundle_entries("new"));
    auto expected = tree_snapshot(expected_folder.path() / "Zorvia");
    // A file's snapshot text holds its mode, kind, modification time, link count and content; a
    // folder's has only mode and kind.
    expected["share/setuid-tool"] = "755 file 1600000000 1 tool";
    expected["share/sticky"] = "777 folder";
    expected["share/sticky/private"] = "600 file 1234567890 1 p";
    expected["share/up"] = "777 link -> ../zorvia_desktop";
    // write_bundle keeps neither times nor the share folder's mode: the package does.
    expected["zorvia_desktop"] = "755 file 1500000000 1 #!/bin/sh\necho new\n";
    // The link count is 2 because icon-copy.png is a hard link to this file, so both names share
    // one text.
    expected["share/icon.png"] = "640 file 1400000000 2 " + std::string(5000, 'i') + "new";
    expected["share/icon-copy.png"] = expected["share/icon.png"];
    expected["share"] = "750 folder";
    expected["zorvia.bundle"] = "644 file 1600000000 1 new marker\n";
    expected["share/zorvia.desktop"] = "644 file 1600000000 1 [Desktop Entry]\nName=Zorvia new\n";
    EXPECT_EQ(tree_snapshot(location), expected);
    EXPECT_EQ(fs::equivalent(location / "share/icon.png", location / "share/icon-copy.png"), true);

    struct stat new_location {};
    ASSERT_EQ(::stat(location.c_str(), &new_location), 0);
    EXPECT_NE(new_location.st_ino, old_location.st_ino);
    // The mask 07777 keeps the setuid, setgid and sticky bits in the comparison, so this also
    // fails if one of them is set on the top folder.
    EXPECT_EQ(new_location.st_mode & 07777, 0755U);
    // The top folder must be newer than 1'600'000'000, the time that entries without one of their
    // own come out with.
    EXPECT_GT(new_location.st_mtime, 1'600'000'000);
    EXPECT_EQ(read_text(apps / "sentinel"), "keep");
    expect_no_staging_left();
}

// The second installation runs over a bundle that the first one put there, not over one laid out
// by write_bundle.
TEST_F(InstalledBundle, InstallsTwiceAndIgnoresWhatFollowsTheEndMarker) {
    ASSERT_TRUE(install(package_bytes(bundle_entries("first"))).has_value());
    // Bytes after the tar end marker and after the gzip data are no part of the package.
    const auto padded = gzip_bytes(tar_bytes(bundle_entries("second")) + "trailing tar bytes") +
                        "trailing gzip bytes";
    const auto installed = install(padded);
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(read_text(location / "zorvia.bundle"), "second marker\n");
    expect_no_staging_left();
}

// gzip allows one stream in several members, as `cat a.gz b.gz` makes.
TEST_F(InstalledBundle, ReadsAPackageCompressedInSeveralMembers) {
    const auto tar = tar_bytes(bundle_entries("members"));
    // Integer division can leave one or two bytes over, which the last part takes because its
    // substr has no length. A tar of 10240 bytes is cut at 3413 and 6826, leaving 3414 for the
    // end. A reader that stopped after the first member would see a tar cut short.
    const auto split = tar.size() / 3;
    const auto installed =
        install(gzip_bytes(tar.substr(0, split)) + gzip_bytes(tar.substr(split, split)) +
                gzip_bytes(tar.substr(2 * split)));
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(read_text(location / "zorvia.bundle"), "members marker\n");
    expect_no_staging_left();
}

TEST_F(InstalledBundle, RemovesStagingLeftByAKilledRunButNotALiveOne) {
    const auto stale = apps / ".zorvia-update-killed";
    write_text(stale / "current_app" / "locked" / "file", "old");
    // Without write permission on this folder an ordinary user cannot delete the file in it, so
    // the cleanup has to give the permission back before it can remove the stale staging.
    fs::permissions(stale / "current_app" / "locked",
                    fs::perms::owner_read | fs::perms::owner_exec);
    const auto live = apps / ".zorvia-update-live";
    fs::create_directories(live);
    // An flock belongs to the open file description, so this lock also conflicts with a descriptor
    // the installer opens in this same process. It has to be held until install returns.
    const int live_lock = ::open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(live_lock, 0);
    ASSERT_EQ(::flock(live_lock, LOCK_EX | LOCK_NB), 0);

    // The result is kept and checked only after the descriptor is closed, as a failing ASSERT
    // would leave the test at once.
    const auto installed = install(package_bytes(bundle_entries("new")));
    ::close(live_lock);
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(staging_left_in(apps), std::vector<std::string>{".zorvia-update-live"});
}

// A run killed after moving the bundle aside left it in its staging: the next run puts it back
// first, even when its own package is refused. A stale extraction folder may hold half a package
// and is never taken for the bundle.
TEST_F(InstalledBundle, ABundleMovedAsideByAKilledRunComesBackEvenWhenThePackageFails) {
    struct Case {
        std::string name;
        fs::path moved_to;
        bool restored;
    };
    // The name alone tells the cases apart: a `current_app` inside a staging folder or a sibling
    // ending in `-bundle` is an old bundle, while the staging folder itself is only an extraction.
    const std::vector<Case> cases = {
        {"our own renames", apps / ".zorvia-update-killed" / "current_app", true},
        {"the privileged move", apps / ".zorvia-update-killed-bundle", true},
        {"an extraction folder", apps / ".zorvia-update-killed", false},
    };
    for (const auto& item : cases) {
        fs::create_directories(item.moved_to.parent_path());
        // Leaves `location` absent, as a run killed between its two moves would.
        fs::rename(location, item.moved_to);

        // The gzip layer is valid and only the tar inside is not, so the installation fails; a
        // bundle that is back afterwards owes nothing to the package.
        const auto installed = install(gzip_bytes("not a tar archive, only text"));
        ASSERT_FALSE(installed.has_value()) << item.name;
        EXPECT_EQ(fs::exists(location), item.restored) << item.name;
        if (!item.restored) {
            // Put back by hand, as the next case needs it.
            EXPECT_EQ(staging_left_in(apps), std::vector<std::string>{}) << item.name;
            write_bundle(location, bundle_entries("old"));
            continue;
        }
        // Comparing the whole root also shows that the stale staging folder is gone and the
        // sentinels are unchanged.
        EXPECT_EQ(tree_snapshot(root.path()), before) << item.name;
    }
}

// Each package is refused before the bundle is touched, and nothing outside the extraction folder
// is written: the bundle and both sentinels stay byte for byte.
TEST_F(InstalledBundle, RefusesHostilePackagesBeforeTouchingTheBundle) {
    // The extra entries follow a complete, valid bundle, so the refusal can only come from them.
    const auto with_bundle = [](std::vector<PackageEntry> extra) {
        auto entries = bundle_entries("evil");
        entries.insert(entries.end(), extra.begin(), extra.end());
        return package_bytes(entries);
    };
    const auto valid = package_bytes(bundle_entries("evil"));
    // A gzip stream ends in eight bytes, four of CRC-32 and four of length, so size - 8 is the
    // first checksum byte. XOR with a nonzero value is certain to change it.
    auto bad_checksum = valid;
    bad_checksum[bad_checksum.size() - 8] =
        static_cast<char>(bad_checksum[bad_checksum.size() - 8] ^ 0x5a);
    // An entry's name starts at offset 0 of its tar header and the checksum field at 148, so the
    // position found plus 148 hits that field. Compression happens later, which keeps the gzip
    // checksum right and leaves the fault to the tar reader.
    auto bad_header = tar_bytes(bundle_entries("evil"));
    // A later header's checksum field: the first one decides whether this is a tar at all.
    bad_header[bad_header.find("Zorvia/share/zorvia.desktop") + 148] = 'x';
    auto no_marker = bundle_entries("evil");
    std::erase_if(no_marker,
                  [](const auto& entry) { return entry.name == "Zorvia/zorvia.bundle"; });
    auto not_executable = bundle_entries("evil");
    // Index 2 has to be the `zorvia_desktop` entry; if bundle_entries changes its order, this
    // index must follow.
    not_executable[2].mode = 0644;
    // Only the leading dot is dropped from these names, so the bundle lands one folder too deep,
    // in `Zorvia/`, and its marker is not at the top.
    auto dot_first = bundle_entries("evil", "./Zorvia");
    const std::string outside = (root.path() / "sentinel").string();

    struct Case {
        std::string name;
        std::string package;
        std::string verdict; // a part of the text the page sees
    };
    // In the chain cases sub/d points to sub itself. Counted by its text, "sub/d/../.." returns to
    // the top of the bundle; followed on disk, d is sub, so the two steps up lead to the top and
    // then out of it. With a file behind that link the error names the file, so the file is
    // refused before the link itself is reported.
    const std::vector<Case> cases = {
        {"dot-dot entry", with_bundle({file("Zorvia/../sentinel", "evil")}),
         "failed to unpack `Zorvia/../sentinel`"},
        {"leading dot-dot", with_bundle({file("../sentinel", "evil")}), "climbs out"},
        {"absolute path", with_bundle({file(outside, "evil")}), "the path is absolute"},
        {"link out, then a file through it",
         with_bundle({symlink("Zorvia/out", "../.."), file("Zorvia/out/sentinel", "evil")}),
         "the link leads out of the new bundle"},
        {"absolute link", with_bundle({symlink("Zorvia/out", outside)}),
         "the link leads out of the new bundle"},
        {"chain of links that climbs out",
         with_bundle({folder("Zorvia/sub/"), symlink("Zorvia/sub/d", "."),
                      symlink("Zorvia/x", "sub/d/../..")}),
         "the link leads out of the new bundle"},
        {"file through a chain of links",
         with_bundle({folder("Zorvia/sub/"), symlink("Zorvia/sub/d", "."),
                      symlink("Zorvia/x", "sub/d/../.."), file("Zorvia/x/sentinel", "evil")}),
         "failed to unpack `Zorvia/x/sentinel`"},
        {"hard link to a file outside", with_bundle({hardlink("Zorvia/h", outside)}),
         "failed to unpack `Zorvia/h`"},
        {"hard link climbing out", with_bundle({hardlink("Zorvia/h", "Zorvia/../../sentinel")}),
         "the hard link's target `Zorvia/../../sentinel` is absolute or climbs out"},
        {"hard link behind a link",
         with_bundle({symlink("Zorvia/s", "share"), hardlink("Zorvia/h", "Zorvia/s/icon.png")}),
         "behind a symbolic link"},
        {"named pipe", with_bundle({fifo("Zorvia/pipe")}),
         "only files, folders and links may be in an update package"},
        {"truncated gzip", valid.substr(0, valid.size() / 2), "ends early"},
        {"bad gzip checksum", bad_checksum, "incorrect data check"},
        {"bad tar header", gzip_bytes(bad_header), "Damaged tar archive"},
        {"not gzip", tar_bytes(bundle_entries("evil")), "incorrect header check"},
        {"empty package", "", "ends early"},
        {"no bundle marker", package_bytes(no_marker), "`zorvia.bundle` is missing at its top"},
        {"no executable", package_bytes(not_executable), "no executable `zorvia_desktop`"},
        {"names starting with ./", package_bytes(dot_first), "one folder down, in `Zorvia/`"},
    };
    for (const auto& item : cases) {
        const auto installed = install(item.package);
        // Stops at the first package that gets installed, because the later cases compare against
        // a bundle that would no longer be there.
        ASSERT_FALSE(installed.has_value()) << item.name << " was installed";
        std::cout << "[verdict] " << item.name << ": " << installed.error() << '\n';
        EXPECT_NE(installed.error().find(item.verdict), std::string::npos)
            << item.name << ": " << installed.error();
        EXPECT_EQ(tree_snapshot(root.path()), before) << item.name;
        expect_no_staging_left();
    }
}

} // namespace
} // namespace zorvia::services::updater
