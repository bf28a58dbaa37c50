/*
 * Checks URL parsing, serialisation and setters on small hand-written cases. Parse results are
 * tested for a value first, since both the components and the error text are read from the same
 * object. Tables hold inputs that differ in one detail, and SCOPED_TRACE names the row that
 * failed.
 */
#include <string>

#include <gtest/gtest.h>

#include "web/url.hpp"

namespace zorvia::web {
namespace {

TEST(UrlParse, FailuresCarryTheTextsPagesSee) {
    // The texts are compared exactly, so rewording an error breaks this table. 99999 is above the
    // port limit of 65535, and 256 is above the 255 an IPv4 part can hold.
    const struct {
        std::string_view input;
        std::string_view error;
    } cases[] = {
        {"/relative/path", "relative URL without a base"},
        {"example.com", "relative URL without a base"},
        {"", "relative URL without a base"},
        {"https://", "empty host"},
        {"https://user@/path", "empty host"},
        {"http://:80/", "empty host"},
        {"https://example.com:99999/", "invalid port number"},
        {"https://example.com:8a/", "invalid port number"},
        {"https://[::1/", "invalid IPv6 address"},
        {"https://1.2.3.256/", "invalid IPv4 address"},
        {"https://exa mple.com/", "invalid domain character"},
    };
    for (const auto& [input, error] : cases) {
        SCOPED_TRACE(input);
        const auto url = Url::parse(input);
        ASSERT_FALSE(url.has_value()) << url->href();
        EXPECT_EQ(url.error(), error);
    }
}

TEST(UrlParse, ComponentsOfATypicalSchoolUrl) {
    // One input covers several normalisations: scheme and host are lowercased, the default port
    // 443 is dropped, "/./" and "b/.." vanish, the space becomes %20, and %2d stays as written.
    const auto url = Url::parse("HTTPS://Lyceum.Zorvia.Quarnelis.COM:443/a/./b/../c%2d?q=1 2#top");
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->href(), "https://lyceum.zorvia.quarnelis.com/a/c%2d?q=1%202#top");
    EXPECT_EQ(url->origin(), "https://lyceum.zorvia.quarnelis.com");
    EXPECT_EQ(url->port(), std::nullopt);
    EXPECT_EQ(url->port_text(), "");
    EXPECT_EQ(url->search(), "?q=1%202");
    EXPECT_EQ(url->hash(), "#top");
}

TEST(UrlParse, AppPrivateSchemeKeepsItsHostOpaqueAndOriginNull) {
    const auto url = Url::parse("zorvia://localhost/index.html");
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->scheme(), "zorvia");
    EXPECT_EQ(url->hostname(), "localhost");
    EXPECT_EQ(url->pathname(), "/index.html");
    EXPECT_EQ(url->origin(), "null");
}

TEST(UrlParse, RelativeReferencesResolveAgainstTheBase) {
    const auto base = Url::parse("https://a.example/dir/page?x#y");
    ASSERT_TRUE(base.has_value());
    const struct {
        std::string_view input;
        std::string_view href;
    } cases[] = {
        {"other", "https://a.example/dir/other"}, {"../up", "https://a.example/up"},
        {"?z", "https://a.example/dir/page?z"},   {"#f", "https://a.example/dir/page?x#f"},
        {"//b.example", "https://b.example/"},    {"\\\\c.example\\p", "https://c.example/p"},
    };
    for (const auto& [input, href] : cases) {
        SCOPED_TRACE(input);
        const auto url = Url::parse(input, &*base);
        ASSERT_TRUE(url.has_value()) << url.error();
        EXPECT_EQ(url->href(), href);
    }
}

TEST(UrlSetters, RejectedValuesLeaveTheUrlUnchanged) {
    auto url = Url::parse("https://a.example:8080/p");
    ASSERT_TRUE(url.has_value());
    // Each of these is refused: the port is out of range, the host has a space, and https cannot
    // change to a scheme such as mailto that is not special.
    url->set_port("99999");
    url->set_hostname("bad host");
    url->set_protocol("mailto");
    EXPECT_EQ(url->href(), "https://a.example:8080/p");
    // 443 is the default for https, so setting it removes the port from the serialisation.
    url->set_port("443");
    url->set_pathname("/x y");
    EXPECT_EQ(url->href(), "https://a.example/x%20y");
}

} // namespace
} // namespace zorvia::web
