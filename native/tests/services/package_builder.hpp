#pragma once

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "support/test_support.hpp"

namespace zorvia::services::updater::testing {

// The shared helpers, under the names the installation tests use.
using zorvia::testing::read_text;
using zorvia::testing::TempFolder;
using zorvia::testing::write_text;

// One entry of a test package, its name written exactly as given ("../x" and "/abs" included).
struct PackageEntry {
    enum class Kind { file, folder, symlink, hardlink, fifo };
    Kind kind = Kind::file;
    std::string name;
    std::string content; // a file's bytes, or a link's target
    mode_t mode = 0644;
    std::time_t mtime = 1'600'000'000;
};

PackageEntry file(std::string name, std::string content, mode_t mode = 0644,
                  std::time_t mtime = 1'600'000'000);
PackageEntry folder(std::string name, mode_t mode = 0755);
PackageEntry symlink(std::string name, std::string target);
PackageEntry hardlink(std::string name, std::string target);
PackageEntry fifo(std::string name);

// An uncompressed pax tar of `entries`, and gzip bytes of `data`: a package is both.
std::string tar_bytes(const std::vector<PackageEntry>& entries);
std::string gzip_bytes(std::string_view data);
std::string package_bytes(const std::vector<PackageEntry>& entries);

// A bundle under `top` whose files carry `version`: marker, executable, share/ with a symbolic
// link and a hard link.
std::vector<PackageEntry> bundle_entries(std::string_view version, std::string_view top = "Zorvia");

// Writes the files of `entries` (paths without their first component) under `folder`, as an
// installed bundle.
void write_bundle(const std::filesystem::path& folder, const std::vector<PackageEntry>& entries);

// What a tree holds, by path relative to `root`: type, permission bits, modification time and
// content or link target, so that two trees compare with ==.
std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root);

// The names in `folder` that start with the staging prefix.
std::vector<std::string> staging_left_in(const std::filesystem::path& folder);

} // namespace zorvia::services::updater::testing
