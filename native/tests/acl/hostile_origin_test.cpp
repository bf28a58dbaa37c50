// Page URLs, friendly and hostile, through classify and resolve for every admitted command.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "program_authority.hpp"

namespace zorvia::acl {
namespace {

using testing::admitting_positions;
using testing::program_authority;

enum class Admitted { Local, PlatformDomain, SubDomain, Refused };

struct OriginCase {
    const char* page_url;
    Admitted verdict;
    const char* why;
};

std::vector<std::size_t> positions_for(Admitted verdict) {
    switch (verdict) {
    case Admitted::Local:
        return {0};
    case Admitted::PlatformDomain:
        return {1};
    case Admitted::SubDomain:
        return {2};
    case Admitted::Refused:
        return {};
    }
    return {};
}

const OriginCase origin_cases[] = {
    // The app-private origin: any port and path.
    {"zorvia://localhost", Admitted::Local, "launcher root"},
    {"zorvia://localhost/index.html", Admitted::Local, "launcher page"},
    {"zorvia://localhost:8080/settings?x=1#top", Admitted::Local, "port and path are not compared"},
    {"ZORVIA://localhost/", Admitted::Local, "schemes are case-insensitive in parsing"},
    {"zorvia://LOCALHOST/", Admitted::Refused, "an opaque host keeps its case: not localhost"},
    {"zorvia://localhost.evil.test/", Admitted::Refused, "look-alike app host"},
    {"zorvia://localhost@evil.test/", Admitted::Refused, "userinfo: the host is evil.test"},
    {"zorvia://evil.test/", Admitted::Refused, "app scheme, other host"},
    {"zorvia:localhost", Admitted::Refused, "no host at all"},
    {"zorvia://localhost:99999/", Admitted::Refused, "unparsable: remote, matches nothing"},
    {"https://localhost/", Admitted::Refused, "localhost over https is a remote site"},

    // The bare platform domain.
    {"https://zorvia.quarnelis.com", Admitted::PlatformDomain, "no path"},
    {"https://zorvia.quarnelis.com/", Admitted::PlatformDomain, "root"},
    {"https://zorvia.quarnelis.com/a/b?c=d#e", Admitted::PlatformDomain, "any path, query, hash"},
    {"https://zorvia.quarnelis.com:443/login", Admitted::PlatformDomain, "default port written"},
    {"https://zorvia.quarnelis.com:0443/", Admitted::PlatformDomain, "default port, zero-padded"},
    {"https://ZORVIA.Quarnelis.COM/", Admitted::PlatformDomain, "hosts fold to lower case"},
    {"https://ｚｏｒｖｉａ.quarnelis.com/", Admitted::PlatformDomain, "full-width maps to ASCII"},
    {"https://zorvia%2equarnelis%2ecom/", Admitted::PlatformDomain, "percent-encoded dots decode"},
    {"https://user:secret@zorvia.quarnelis.com/", Admitted::PlatformDomain,
     "userinfo does not change the host"},

    // Sub-domains of any depth.
    {"https://school.zorvia.quarnelis.com/", Admitted::SubDomain, "a school"},
    {"https://a.b.c.zorvia.quarnelis.com/deep/path", Admitted::SubDomain, "three levels down"},
    {"https://school.zorvia.quarnelis.com:443/", Admitted::SubDomain, "default port written"},
    {"https://bücher.zorvia.quarnelis.com/", Admitted::SubDomain, "IDN school label"},
    {"https://xn--bcher-kva.zorvia.quarnelis.com/", Admitted::SubDomain, "same, as punycode"},
    {"https://SCHOOL.ZORVIA.QUARNELIS.COM/", Admitted::SubDomain, "upper case folds"},
    {"https://.zorvia.quarnelis.com/", Admitted::SubDomain,
     "an empty label still ends in the platform domain (no DNS name can load it)"},

    // Wrong scheme.
    {"http://zorvia.quarnelis.com/", Admitted::Refused, "http"},
    {"http://school.zorvia.quarnelis.com/", Admitted::Refused, "http sub-domain"},
    {"HTTP://ZORVIA.QUARNELIS.COM/", Admitted::Refused, "http in capitals"},
    {"wss://zorvia.quarnelis.com/", Admitted::Refused, "websocket scheme"},
    {"ftp://zorvia.quarnelis.com/", Admitted::Refused, "ftp"},
    {"blob:https://zorvia.quarnelis.com/0f4e", Admitted::Refused, "blob URL"},
    {"file:///zorvia.quarnelis.com/index.html", Admitted::Refused, "file URL"},

    // Explicit other ports.
    {"https://zorvia.quarnelis.com:8443/", Admitted::Refused, "port 8443"},
    {"https://zorvia.quarnelis.com:80/", Admitted::Refused, "port 80 over https"},
    {"https://school.zorvia.quarnelis.com:444/", Admitted::Refused, "sub-domain, port 444"},
    {"https://zorvia.quarnelis.com:443:443/", Admitted::Refused, "unparsable port"},

    // Look-alike hosts.
    {"https://zorvia.quarnelis.com.evil.test/", Admitted::Refused, "platform domain as prefix"},
    {"https://school.zorvia.quarnelis.com.evil.test/", Admitted::Refused, "sub-domain as prefix"},
    {"https://ZORVIA.QUARNELIS.COM.EVIL.TEST/", Admitted::Refused, "prefix in capitals"},
    {"https://evilzorvia.quarnelis.com/", Admitted::Refused, "no dot before the domain"},
    {"https://zorvia-quarnelis.com/", Admitted::Refused, "hyphen for dot"},
    {"https://quarnelis.com/", Admitted::Refused, "organisation domain"},
    {"https://zorvia.quarnelis.co/", Admitted::Refused, "other top-level domain"},
    {"https://zorvia.quarnelis.com%2eevil.test/", Admitted::Refused, "encoded dot, other host"},
    {"https://evil.test/zorvia.quarnelis.com", Admitted::Refused, "domain in the path"},
    {"https://evil.test/?.zorvia.quarnelis.com", Admitted::Refused, "domain in the query"},
    {"https://evil.test#.zorvia.quarnelis.com", Admitted::Refused, "domain in the hash"},
    {"https://evil.test\\.zorvia.quarnelis.com/", Admitted::Refused, "backslash ends the host"},

    // Userinfo tricks.
    {"https://zorvia.quarnelis.com@evil.test/", Admitted::Refused, "domain as user name"},
    {"https://school.zorvia.quarnelis.com:443@evil.test/", Admitted::Refused,
     "domain and port as user and password"},

    // Trailing dots.
    {"https://zorvia.quarnelis.com./", Admitted::Refused, "trailing dot"},
    {"https://school.zorvia.quarnelis.com./", Admitted::Refused, "sub-domain, trailing dot"},
    {"https://zorvia.quarnelis.com../", Admitted::Refused, "two trailing dots"},
    {"https://zorvia.quarnelis.com。/", Admitted::Refused, "ideographic full stop maps to a dot"},

    // IDN look-alikes.
    {"https://zorvіa.quarnelis.com/", Admitted::Refused, "Cyrillic i"},
    {"https://xn--zorva-q2e.quarnelis.com/", Admitted::Refused, "same, as punycode"},

    // Other sites and non-URLs.
    {"https://evil.test/", Admitted::Refused, "another site"},
    {"https://127.0.0.1/", Admitted::Refused, "IPv4 address"},
    {"https://[::1]/", Admitted::Refused, "IPv6 address"},
    {"https://zorvia.quarnelis.com%00.evil.test/", Admitted::Refused, "forbidden host character"},
    {"about:blank", Admitted::Refused, "blank page"},
    {"data:text/html,<p>hi</p>", Admitted::Refused, "data URL"},
    {"javascript:alert(1)", Admitted::Refused, "script URL"},
    {"", Admitted::Refused, "empty"},
    {"zorvia.quarnelis.com", Admitted::Refused, "no scheme"},
};

class HostileOrigin : public ::testing::TestWithParam<OriginCase> {};

TEST_P(HostileOrigin, GetsTheSameVerdictForEveryAdmittedCommand) {
    const OriginCase& origin = GetParam();
    SCOPED_TRACE(std::string(origin.page_url) + " (" + origin.why + ")");
    const Authority& authority = program_authority();
    EXPECT_EQ(authority.classify(origin.page_url).is_local(), origin.verdict == Admitted::Local);
    const auto expected = positions_for(origin.verdict);
    for (const auto& [command, grants] : authority.tables().allowed) {
        const AccessVerdict verdict =
            testing::resolve_from_page(authority, origin.page_url, command);
        ASSERT_EQ(verdict.admitted, !expected.empty()) << command;
        ASSERT_EQ(admitting_positions(authority, command, verdict), expected) << command;
    }
}

TEST_P(HostileOrigin, IsRefusedOutsideWindowMain) {
    const OriginCase& origin = GetParam();
    const AccessVerdict verdict = testing::resolve_from_page(
        program_authority(), origin.page_url, "plugin:store|get", "settings", "main");
    EXPECT_FALSE(verdict.admitted) << origin.page_url;
}

// Pages carry long queries and fragments (sign-in redirects, editor state): the length of a
// URL changes nothing about its origin.
TEST(LongPageUrl, IsJudgedByItsOriginAlone) {
    const Authority& authority = program_authority();
    for (const std::size_t length : {1000UZ, 8000UZ, 65536UZ}) {
        const std::string filler(length, 'x');
        const std::pair<std::string, Admitted> pages[] = {
            {"https://school.zorvia.quarnelis.com/?q=" + filler, Admitted::SubDomain},
            {"https://school.zorvia.quarnelis.com/#" + filler, Admitted::SubDomain},
            {"https://zorvia.quarnelis.com/" + filler, Admitted::PlatformDomain},
            {"zorvia://localhost/?q=" + filler, Admitted::Local},
            {"https://evil.test/?q=" + filler, Admitted::Refused},
        };
        for (const auto& [page, admitted] : pages) {
            SCOPED_TRACE(page.substr(0, 48) + "... (" + std::to_string(page.size()) + " bytes)");
            const AccessVerdict verdict =
                testing::resolve_from_page(authority, page, "plugin:store|get");
            EXPECT_EQ(admitting_positions(authority, "plugin:store|get", verdict),
                      positions_for(admitted));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileOrigin, ::testing::ValuesIn(origin_cases),
                         [](const ::testing::TestParamInfo<OriginCase>& info) {
                             return "case_" + std::to_string(info.index);
                         });

} // namespace
} // namespace zorvia::acl
