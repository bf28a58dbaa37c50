#pragma once

#include <string>

#include "core/semver.hpp"

namespace zorvia::services::updater {

// What a feed endpoint's markers stand for in one check.
struct MarkerValues {
    core::SemVer current_version;
    std::string target;      // the page's platform key, else the operating system's name
    std::string arch;        // the architecture's name
    std::string bundle_type; // the installer's name
};

// Replaces every marker of a normalised endpoint text, the percent-encoded forms
// ("%7B%7Bcurrent_version%7D%7D", …) first, then the plain ones ("{{current_version}}", …), each
// in the order version, target, arch, bundle type. The version goes in as canonical text with
// control characters, DEL and "+" percent-encoded; the other values go in as they are.
std::string substitute_markers(std::string endpoint, const MarkerValues& values);

} // namespace zorvia::services::updater
