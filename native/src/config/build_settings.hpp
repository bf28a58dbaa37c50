#pragma once

// Values chosen when the program is built (CMake cache variables); never literals elsewhere.
// They are defined in one generated file, so a release with a new version or key recompiles
// that file alone instead of every user of a value.
#include <string_view>

namespace zorvia::config::build {

extern const std::string_view platform_domain;
extern const std::string_view organisation_domain;
extern const std::string_view release_feed_url;
extern const std::string_view update_public_key;
extern const std::string_view version;
extern const std::string_view package_type;
extern const std::string_view architecture;

} // namespace zorvia::config::build
