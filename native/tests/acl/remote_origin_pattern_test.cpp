// Remote origin patterns are URL patterns with access-check defaults: the default port unless
// one is named, and any path, query and fragment unless one is named.
#include <string>

#include <gtest/gtest.h>

#include "acl/remote_origin_pattern.hpp"

namespace zorvia::acl {
namespace {

struct PatternCase {
    const char* pattern;
    const char* url;
    bool passes;
};

const PatternCase pattern_cases[] = {
    {"https://a.test", "https://a.test/deep/path?q=1#h", true},
    {"https://a.test/", "https://a.test/deep/path?q=1#h", true},
    {"https://a.test", "https://a.test:8443/", false},
    {"https://a.test/", "https://a.test:444/", false},
    {"https://a.test:8443", "https://a.test:8443/x", true},
    {"https://a.test:8443", "https://a.test/", false},
    {"https://a.test/docs/*", "https://a.test/docs/x?y#z", true},
    {"https://a.test/docs/*", "https://a.test/other", false},
    {"https://a.test/x?", "https://a.test/x?y=1", true},
    {"https://a.test/x#", "https://a.test/x#part", true},
    {"https://a.test/?q=1", "https://a.test/?q=2", false},
    {"https://a.test/?q=1", "https://a.test/?q=1#any", true},
    {"https://*.a.test", "https://B.C.A.TEST/", true},
    {"https://*.a.test", "https://a.test/", false},
    {"https://*.a.test", "http://b.a.test/", false},
    {"https://a.test", "https://user:pw@a.test/", true},
    {"https://a.test", "not a url", false},
};

TEST(RemoteOriginPattern, TestsWithAccessCheckDefaults) {
    for (const PatternCase& row : pattern_cases) {
        SCOPED_TRACE(std::string(row.pattern) + " against " + row.url);
        const auto pattern = compile_remote_origin_pattern(row.pattern);
        ASSERT_TRUE(pattern) << pattern.error();
        EXPECT_EQ(pattern->text, row.pattern);
        const auto passed = pattern->compiled.test(row.url);
        ASSERT_TRUE(passed) << passed.error();
        EXPECT_EQ(*passed, row.passes);
    }
}

TEST(RemoteOriginPattern, TextThatIsNoPatternFails) {
    for (const char* text : {"https://(", "https://a.test/(x", "https://a.test:{"}) {
        SCOPED_TRACE(text);
        const auto pattern = compile_remote_origin_pattern(text);
        ASSERT_FALSE(pattern);
        EXPECT_FALSE(pattern.error().empty());
    }
}

} // namespace
} // namespace zorvia::acl
