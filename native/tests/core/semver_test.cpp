/*
 * Checks SemVer in three steps: text that parses is written back unchanged, text outside the
 * strict grammar gives an error with a message, and parsed versions compare in a total order that
 * includes build metadata.
 */
#include <gtest/gtest.h>

#include "core/semver.hpp"

namespace zorvia::core {
namespace {

TEST(SemVer, ParsesAndWritesCanonicalText) {
    for (const char* text : {"1.0.2", "0.0.0", "10.20.30", "1.0.0-rc.1", "1.0.0-alpha-1.x",
                             "1.0.2+abc", "1.0.0-beta.11+build.007"}) {
        SCOPED_TRACE(text);
        auto version = SemVer::parse(text);
        ASSERT_TRUE(version) << version.error();
        EXPECT_EQ(version->to_string(), text);
    }
    const auto version = SemVer::parse("1.0.2");
    EXPECT_EQ(version->major, 1U);
    EXPECT_EQ(version->minor, 0U);
    EXPECT_EQ(version->patch, 2U);
}

TEST(SemVer, RefusesWhatIsNotStrict) {
    // Numbers may not have leading zeros, identifiers may not be empty, and nothing may stand
    // around the version. The last entry has a major number of 20 digits, above the 64-bit maximum
    // of 18446744073709551615.
    for (const char* text :
         {"", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
          "v1.2.3", "1.2.3 ", " 1.2.3", "1.2.x", "99999999999999999999.0.0"}) {
        SCOPED_TRACE(text);
        auto version = SemVer::parse(text);
        ASSERT_FALSE(version);
        EXPECT_FALSE(version.error().empty());
    }
}

// Numeric identifiers compare as numbers, so beta.2 is below beta.11. Build metadata breaks ties:
// none comes first, then 1, 01, 2 and a.
TEST(SemVer, OrdersByPrecedenceThenBuildMetadata) {
    // Each version ranks strictly below the next.
    const char* ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                               "1.0.0+1",      "1.0.0+01",      "1.0.0+2",          "1.0.0+a",
                               "1.0.0+a.1",    "1.0.2",         "1.0.3-beta",       "1.0.3",
                               "1.1.0",        "2.0.0"};
    // Compares neighbours only, so a new version has to go in at its exact rank.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        EXPECT_LT(*SemVer::parse(ascending[i]), *SemVer::parse(ascending[i + 1]));
        EXPECT_GT(*SemVer::parse(ascending[i + 1]), *SemVer::parse(ascending[i]));
    }
    EXPECT_EQ(*SemVer::parse("1.0.2+abc"), *SemVer::parse("1.0.2+abc"));
}

} // namespace
} // namespace zorvia::core
