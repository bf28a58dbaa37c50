/*
 * Exercises URL patterns from parsing a constructor string, through compiling, to testing and
 * executing them against URLs. The origin tests compile through the fixture, the others call
 * compile directly. Results come in layers: an error is kept apart from a valid answer of "no
 * match", and the tests check which of the two they got. The later tests stress the matcher with
 * costly expressions, deep nesting, long input and several threads.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "web/url_pattern.hpp"

namespace zorvia::web {
namespace {

// The access rules compile origin patterns from constructor strings, then widen an empty
// search, hash or "/" path to "*" themselves; the fixture does the same to test the matcher.
class OriginPattern : public ::testing::Test {
protected:
    static UrlPattern compile_origin(std::string_view text) {
        auto init = parse_constructor_string(text);
        EXPECT_TRUE(init.has_value()) << init.error();
        // Absent and empty are treated alike. An empty pattern would match only an empty search or
        // hash, and a URL ending in "?c=d#e" would be turned down.
        for (auto* field : {&init->search, &init->hash}) {
            if (!*field || (*field)->empty()) {
                *field = "*";
            }
        }
        // A lone "/" is widened as well, so an origin written with a trailing slash still covers
        // "/a/b".
        if (!init->pathname || init->pathname->empty() || *init->pathname == "/") {
            init->pathname = "*";
        }
        auto pattern = UrlPattern::compile(*init);
        EXPECT_TRUE(pattern.has_value()) << pattern.error();
        return std::move(*pattern);
    }
};

// Checks the parser's raw result, before any widening: the port is present but empty, while the
// path and search are absent. The fixture relies on telling these apart from a written value.
TEST_F(OriginPattern, ConstructorStringNamesHostAndLeavesTheRestToTheCaller) {
    const auto init = parse_constructor_string("https://*.zorvia.quarnelis.com");
    ASSERT_TRUE(init.has_value()) << init.error();
    EXPECT_EQ(init->protocol, "https");
    EXPECT_EQ(init->hostname, "*.zorvia.quarnelis.com");
    EXPECT_EQ(init->port, ""); // a host without a port means the default port
    EXPECT_EQ(init->pathname, std::nullopt);
    EXPECT_EQ(init->search, std::nullopt);
    EXPECT_EQ(init->username, std::nullopt);
}

TEST_F(OriginPattern, PlatformPatternsAdmitExactlyTheirHosts) {
    const UrlPattern bare = compile_origin("https://zorvia.quarnelis.com");
    const UrlPattern schools = compile_origin("https://*.zorvia.quarnelis.com");
    // The bare host fails the wildcard pattern because "*." demands a dot before "zorvia", and
    // "evilzorvia" fails it for the same reason. Port 443 is the default for https and is
    // normalized to an empty port, so it matches, while 8443 does not. Upper-case hosts are
    // lowered when the URL is parsed.
    const struct {
        std::string_view url;
        bool bare;
        bool schools;
    } cases[] = {
        {"https://zorvia.quarnelis.com/", true, false},
        {"https://zorvia.quarnelis.com/a/b?c=d#e", true, false},
        {"https://lyceum.zorvia.quarnelis.com/", false, true},
        {"https://x.lyceum.zorvia.quarnelis.com/deep/path?q#h", false, true},
        {"https://LYCEUM.Zorvia.Quarnelis.com/", false, true},
        {"https://zorvia.quarnelis.com:443/", true, false},
        {"https://zorvia.quarnelis.com:8443/", false, false},
        {"https://lyceum.zorvia.quarnelis.com:8443/", false, false},
        {"http://zorvia.quarnelis.com/", false, false},
        {"http://lyceum.zorvia.quarnelis.com/", false, false},
        {"https://zorvia.quarnelis.com.evil.example/", false, false},
        {"https://evilzorvia.quarnelis.com/", false, false},
        {"https://user:pw@lyceum.zorvia.quarnelis.com/", false, true},
        {"zorvia://localhost/index.html", false, false},
        {"not a url", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto bare_result = bare.test(c.url);
        const auto schools_result = schools.test(c.url);
        // Text that is no URL must give a plain false, not an error.
        ASSERT_TRUE(bare_result.has_value() && schools_result.has_value());
        EXPECT_EQ(*bare_result, c.bare);
        EXPECT_EQ(*schools_result, c.schools);
        // Runs the overload that takes a parsed URL, for rows that parse. An error is turned into
        // the opposite of the expected value, so it fails the check instead of passing as false.
        if (auto url = Url::parse(c.url)) {
            EXPECT_EQ(schools.test(*url).value_or(!c.schools), c.schools);
        }
    }
}

TEST(UrlPatternExec, ReturnsNamedAndNumberedGroups) {
    const auto pattern = UrlPattern::compile("https://:school.example.com/books/:id(\\d+)/*");
    ASSERT_TRUE(pattern.has_value()) << pattern.error();
    const auto result = pattern->exec("https://lyceum.example.com/books/42/pages/7");
    // The outer layer says whether matching ran without error, the inner one whether the URL
    // matched; both must hold before the double dereference below.
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_TRUE(result->has_value());
    const auto& match = **result;
    ASSERT_EQ(match[UrlComponent::hostname].groups.size(), 1U);
    EXPECT_EQ(match[UrlComponent::hostname].groups[0].first, "school");
    EXPECT_EQ(match[UrlComponent::hostname].groups[0].second, "lyceum");
    const auto& path = match[UrlComponent::pathname];
    ASSERT_EQ(path.groups.size(), 2U);
    EXPECT_EQ(path.groups[0], (std::pair<std::string, std::optional<std::string>>{"id", "42"}));
    // The trailing "*" is an unnamed group, and it runs across slashes, so it takes both remaining
    // segments.
    EXPECT_EQ(path.groups[1].second, "pages/7");
    EXPECT_TRUE(pattern->has_regexp_groups());
    // "x" does not satisfy \d+, so the whole path fails.
    EXPECT_FALSE(*pattern->test("https://lyceum.example.com/books/x/1"));
}

TEST(UrlPatternCompile, MalformedPatternsAreErrors) {
    // Covers an unclosed group, a repeated group name, an unclosed character class, a relative
    // pattern with no base, a space in the host, and an escape that the regular expression syntax
    // rejects.
    for (const std::string_view text :
         {"https://example.com/(", "https://example.com/:id/:id", "https://example.com/([a-)",
          "/relative/without/base", "https://exa mple.com/", "https://example.com/(\\H)"}) {
        SCOPED_TRACE(text);
        const auto pattern = UrlPattern::compile(text);
        ASSERT_FALSE(pattern.has_value());
        EXPECT_FALSE(pattern.error().empty());
    }
}

TEST(UrlPatternTest, CatastrophicRegexpEndsInAnErrorOrNoMatchInsteadOfHanging) {
    UrlPatternInit init;
    // The nested quantifiers can split a run of n letters in 2^(n-1) ways. With 5,000 letters and
    // a final "c" where "b" is needed, a plain backtracking matcher would try them all, so an
    // error from a limit is accepted as well as no match.
    init.pathname = "/((?:a+)+b)";
    const auto pattern = UrlPattern::compile(init);
    ASSERT_TRUE(pattern.has_value()) << pattern.error();
    const std::string url = "https://x.example/" + std::string(5'000, 'a') + "c";
    const auto result = pattern->test(url);
    EXPECT_TRUE(!result.has_value() || !*result);
}

TEST(UrlPatternCompile, DeepNestingAndLongInputsAreErrorsOrMatchesNeverCrashes) {
    UrlPatternInit nested_groups;
    // Builds 100,000 nested groups around one letter. The parentheses balance, so only the depth
    // is extreme; a parser that recurses per level could exhaust the stack.
    nested_groups.pathname = "/(" + [] {
        std::string text;
        for (int i = 0; i < 100'000; ++i) {
            text += "(?:";
        }
        text += "a";
        for (int i = 0; i < 100'000; ++i) {
            text += ")";
        }
        return text;
    }() + ")";
    EXPECT_FALSE(UrlPattern::compile(nested_groups).has_value());

    UrlPatternInit nested_classes;
    nested_classes.pathname =
        "/(" + std::string(100'000, '[') + "a" + std::string(100'000, ']') + ")";
    EXPECT_FALSE(UrlPattern::compile(nested_classes).has_value());

    // Long input differs from deep nesting: a million characters under a simple wildcard must
    // match, and an error is not accepted here.
    const auto pattern = UrlPattern::compile("https://*.example.com/*");
    ASSERT_TRUE(pattern.has_value());
    const std::string long_url = "https://a.example.com/" + std::string(1'000'000, 'x');
    const auto matched = pattern->test(long_url);
    ASSERT_TRUE(matched.has_value()) << matched.error();
    EXPECT_TRUE(*matched);
}

// Four threads share one const pattern and make 4 x 500 x 4 = 8,000 calls in total, so matching
// must not depend on unguarded shared state.
TEST(UrlPatternTest, OneCompiledPatternServesManyThreads) {
    const auto pattern = UrlPattern::compile("https://*.example.com/:section/*");
    ASSERT_TRUE(pattern.has_value());
    const std::vector<std::pair<std::string, bool>> urls{
        {"https://a.example.com/s/x", true},
        {"https://example.com/s/x", false},
        {"https://b.example.com/only", false},
        {"http://a.example.com/s/x", false},
    };
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 500; ++round) {
                for (const auto& [url, expected] : urls) {
                    const auto result = pattern->exec(url);
                    // An error counts as wrong even for URLs that should not match. "/only" fails
                    // because the pattern needs a second slash after the section.
                    if (!result || result->has_value() != expected) {
                        ++wrong;
                    }
                }
            }
        });
    }
    // The threads hold references to the locals above, so they must end before the count is read
    // and the function returns.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace zorvia::web
