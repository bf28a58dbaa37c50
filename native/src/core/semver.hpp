#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zorvia::core {

// A strict Semantic Versioning 2.0.0 version: MAJOR.MINOR.PATCH[-pre.release][+build.metadata].
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;

    static std::expected<SemVer, std::string> parse(std::string_view text);

    // Canonical text, e.g. "1.0.2-rc.1+abc".
    std::string to_string() const;

    // Precedence of major, minor, patch and pre-release, then build metadata as a last
    // tie-breaker, so that only identical versions compare equal.
    std::strong_ordering operator<=>(const SemVer& other) const;
    bool operator==(const SemVer& other) const = default;
};

} // namespace zorvia::core
