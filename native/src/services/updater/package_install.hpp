#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zorvia::services::updater {

// What tests may replace; the defaults are the real ones.
struct InstallSystem {
    std::string privileged_runner = "pkexec"; // looked up on PATH
    std::filesystem::path user_temp_folder;   // empty: $TMPDIR, else /tmp
};

// Replaces the bundle at `install_location` with the bundle inside `package` (gzip tar bytes,
// already verified). The installed bundle is never lost: on failure it is where it was. The error
// is the text a page sees.
std::expected<void, std::string> install_package(std::string_view package,
                                                 const std::filesystem::path& install_location,
                                                 const InstallSystem& system = {});

} // namespace zorvia::services::updater
