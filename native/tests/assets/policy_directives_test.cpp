/*
 * Checks the parser and the writer for content policies and the lookup of a single directive
 * between them. A policy string becomes an ordered list of names with their sources, entries can
 * be changed or added there, and the writer joins them into a header value again.
 */
#include <gtest/gtest.h>

#include "assets/policy_directives.hpp"
#include "served.hpp"

namespace zorvia::assets {
namespace {

struct ParseCase {
    std::string_view policy;
    DirectiveMap expected;
};

TEST(PolicyDirectives, ParsesDirectivesAsTheyAreWritten) {
    // The two spaces between "a" and "b" give an empty word, which is kept as a source. In "a x; b
    // y; a z" the later sources win, but the entry keeps its first position, ahead of "b".
    const ParseCase cases[] = {
        {testing::page_policy,
         {{"default-src",
           {"'self'", "zorvia://localhost", "'unsafe-inline'", "'unsafe-eval'",
            "https://*.quarnelis.com", "https://zorvia.quarnelis.com"}},
          {"connect-src", {"'self'", "https://*.quarnelis.com", "https://zorvia.quarnelis.com"}}}},
        {"", {}},
        {" ; ;\t;", {}},
        {"img-src", {{"img-src", {}}}},
        // Pieces are trimmed; words are split at every single space.
        {"  script-src a  b ;\n", {{"script-src", {"a", "", "b"}}}},
        // A repeated name replaces the earlier entry.
        {"a x; b y; a z", {{"a", {"z"}}, {"b", {"y"}}}},
    };
    for (const ParseCase& parse_case : cases) {
        SCOPED_TRACE(parse_case.policy);
        const DirectiveMap parsed = parse_policy(parse_case.policy);
        // The loop indexes the expected list by the parsed size, so unequal lengths must stop the
        // test first.
        ASSERT_EQ(parsed.size(), parse_case.expected.size());
        for (std::size_t index = 0; index < parsed.size(); ++index) {
            EXPECT_EQ(parsed[index].name, parse_case.expected[index].name);
            EXPECT_EQ(parsed[index].sources, parse_case.expected[index].sources);
        }
    }
}

TEST(PolicyDirectives, WritesEntriesJoinedBySemicolonWithoutAFinalOne) {
    const DirectiveMap map{
        {"default-src", {"'self'", "https://a.test"}}, {"sandbox", {}}, {"script-src", {"'self'"}}};
    EXPECT_EQ(write_policy(map), "default-src 'self' https://a.test; sandbox; script-src 'self'");
    EXPECT_EQ(write_policy({}), "");
    // Parsing and writing the page policy keeps the order of directives and sources.
    EXPECT_EQ(write_policy(parse_policy(testing::page_policy)),
              "default-src 'self' zorvia://localhost 'unsafe-inline' 'unsafe-eval' "
              "https://*.quarnelis.com https://zorvia.quarnelis.com; connect-src 'self' "
              "https://*.quarnelis.com https://zorvia.quarnelis.com");
}

TEST(PolicyDirectives, EntryIsFoundOrCreatedEmpty) {
    DirectiveMap map = parse_policy("default-src 'self'");
    // The entry is returned by reference, so the added source shows up in the map itself.
    directive_entry(map, "default-src").sources.emplace_back("x");
    // Asking for an unknown name is enough to append it, and without sources it is written as the
    // bare name.
    directive_entry(map, "style-src");
    EXPECT_EQ(write_policy(map), "default-src 'self' x; style-src");
}

} // namespace
} // namespace zorvia::assets
