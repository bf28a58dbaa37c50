/*
 * Checks wildcard matching in two steps, compiling a pattern and then matching a text against it.
 * A compiled pattern must cover the whole text and respects case. Malformed patterns must fail at
 * compile time, and a pattern with many stars must stay fast on a long text.
 */
#include <string>

#include <gtest/gtest.h>

#include "web/wildcard.hpp"

namespace zorvia::web {
namespace {

struct WildcardCase {
    std::string_view pattern;
    std::string_view text;
    bool matches;
};

TEST(WildcardPattern, MatchesTheWholeTextCaseSensitively) {
    const WildcardCase cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "xmain", false},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "any/thing with spaces", true},
        {"https://*", "https://a.example/path?q#f", true},
        {"https://*", "HTTPS://a.example/", false},
        {"https://*", "https:/", false},
        {"mailto:*", "mailto:", true},
        {"a*b*c", "abc", true},
        {"a*b*c", "a/x/b/y/c", true},
        {"a*b*c", "acb", false},
        {"*.example", "deep.sub.example", true},
        {"?", "", false},
        {"?", "\xC3\xA9", true},
        {"??", "\xC3\xA9", false},
        {"w?n", "win", true},
        {"[abc]x", "bx", true},
        {"[abc]x", "dx", false},
        {"[a-c0-9]", "7", true},
        {"[!a-c]", "d", true},
        {"[!a-c]", "b", false},
        {"[^a-c]", "b", false},
        {"[]]", "]", true},
        {"[a-]", "-", true},
        {"\\*", "*", true},
        {"\\*", "x", false},
        {"\\[x", "[x", true},
    };
    for (const auto& [pattern, text, expected] : cases) {
        SCOPED_TRACE(std::string(pattern) + " on " + std::string(text));
        const auto compiled = WildcardPattern::compile(pattern);
        ASSERT_TRUE(compiled.has_value()) << compiled.error();
        EXPECT_EQ(compiled->matches(text), expected);
    }
}

TEST(WildcardPattern, MalformedPatternsAreErrorsWithAText) {
    // An unclosed class, a trailing backslash and a reversed range. The error must quote the
    // pattern.
    for (const std::string_view pattern : {"[abc", "[!", "a\\", "[z-a]"}) {
        SCOPED_TRACE(pattern);
        const auto compiled = WildcardPattern::compile(pattern);
        ASSERT_FALSE(compiled.has_value());
        EXPECT_NE(compiled.error().find("wildcard pattern"), std::string::npos);
        EXPECT_NE(compiled.error().find(pattern), std::string::npos);
    }
}

TEST(WildcardPattern, ManyStarsOnALongMismatchFinishQuickly) {
    // Exponential backtracking would never finish this; the matcher is quadratic at worst.
    const auto compiled = WildcardPattern::compile("*a*a*a*a*a*a*a*a*a*a*b");
    ASSERT_TRUE(compiled.has_value());
    // The text has no "b", so the last literal can never match and the matcher has to give up on
    // all placements of the stars.
    EXPECT_FALSE(compiled->matches(std::string(20'000, 'a')));
    EXPECT_TRUE(compiled->matches(std::string(20'000, 'a') + "b"));
}

} // namespace
} // namespace zorvia::web
