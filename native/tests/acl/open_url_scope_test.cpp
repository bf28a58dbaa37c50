// The link opener's URL check: the program's scope, then the entry rules on scopes of our own.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acl/access_tables.hpp"
#include "acl/open_url_scope.hpp"
#include "program_authority.hpp"

namespace zorvia::acl {
namespace {

using testing::program_authority;

struct OpenCase {
    const char* url;
    std::optional<const char*> app;
    bool opens;
};

std::optional<std::string_view> app_of(const OpenCase& row) {
    return row.app ? std::optional<std::string_view>(*row.app) : std::nullopt;
}

std::string refusal_for(const OpenCase& row) {
    std::string text = "Not allowed to open url " + std::string(row.url);
    if (row.app) {
        text += " with " + std::string(*row.app);
    }
    return text;
}

void expect_check(const AccessGate& authority, std::span<const GrantEntry* const> grants,
                  const OpenCase& row) {
    SCOPED_TRACE(std::string(row.url) + (row.app ? std::string(" with ") + *row.app : ""));
    const auto checked = check_open_url(authority, grants, row.url, app_of(row));
    if (row.opens) {
        EXPECT_TRUE(checked) << checked.error();
    } else {
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), refusal_for(row));
    }
}

const OpenCase program_cases[] = {
    {"https://example.com/path?q=1#f", std::nullopt, true},
    {"https://", std::nullopt, true},
    {"http://example.com", std::nullopt, true},
    {"mailto:office@school.example", std::nullopt, true},
    {"mailto:", std::nullopt, true},
    {"tel:+44 20 7946 0000", std::nullopt, true},
    {"https://münchen.example/ä?ü", std::nullopt, true},
    {"HTTPS://example.com/", std::nullopt, false},
    {"Https://example.com/", std::nullopt, false},
    {"MAILTO:office@school.example", std::nullopt, false},
    {"https://example.com/", "firefox", false},
    {"https://example.com/", "", false},
    {"mailto:office@school.example", "thunderbird", false},
    {"file:///etc/passwd", std::nullopt, false},
    {"javascript:alert(1)", std::nullopt, false},
    {"data:text/html,<script>alert(1)</script>", std::nullopt, false},
    {"ftp://example.com/", std::nullopt, false},
    {"sms:+4420", std::nullopt, false},
    {"https:example.com", std::nullopt, false},
    {" https://example.com", std::nullopt, false},
    {"", std::nullopt, false},
};

TEST(OpenUrlScope, ProgramScopeOpensExactlyFourSchemesInLowerCaseWithoutAnApplication) {
    const Authority& authority = program_authority();
    const AccessVerdict verdict = authority.resolve("plugin:opener|open_url", "main", "main",
                                                    authority.classify("zorvia://localhost/"));
    ASSERT_TRUE(verdict.admitted);
    for (const OpenCase& row : program_cases) {
        expect_check(authority, verdict.grants, row);
    }
}

// An authority whose opener scopes are given here; the one command carries command scope 7.
struct ScopedOpener {
    explicit ScopedOpener(ResolvedScope service, ResolvedScope command = {}) {
        ResolvedTables resolved;
        resolved.allowed["plugin:opener|open_url"] = {ResolvedGrant{.remote_pattern = std::nullopt,
                                                                    .window_patterns = {"main"},
                                                                    .webview_patterns = {},
                                                                    .scope_id = 7}};
        resolved.service_scopes["opener"] = std::move(service);
        resolved.command_scopes[7] = std::move(command);
        auto tables = compile_access_tables(resolved, "unused");
        EXPECT_TRUE(tables) << tables.error();
        authority.emplace(std::move(*tables), "zorvia", "localhost");
        verdict = authority->resolve("plugin:opener|open_url", "main", "main",
                                     authority->classify("zorvia://localhost/"));
        EXPECT_TRUE(verdict.admitted);
    }

    std::expected<void, std::string> check(const char* url,
                                           std::optional<std::string_view> app = std::nullopt) {
        return check_open_url(*authority, verdict.grants, url, app);
    }

    std::optional<Authority> authority;
    AccessVerdict verdict;
};

TEST(OpenUrlScope, ApplicationRuleDecidesWhichNamedApplicationsPass) {
    struct Rule {
        const char* app_member;
        std::vector<OpenCase> cases;
    };
    const Rule rules[] = {
        {"", {{"https://a.test/", std::nullopt, true}, {"https://a.test/", "firefox", false}}},
        {R"(,"app":null)",
         {{"https://a.test/", std::nullopt, true}, {"https://a.test/", "firefox", false}}},
        {R"(,"app":true)",
         {{"https://a.test/", std::nullopt, true}, {"https://a.test/", "firefox", true}}},
        {R"(,"app":false)",
         {{"https://a.test/", std::nullopt, false}, {"https://a.test/", "firefox", false}}},
        {R"(,"app":"firefox")",
         {{"https://a.test/", "firefox", true},
          {"https://a.test/", std::nullopt, false},
          {"https://a.test/", "Firefox", false},
          {"https://a.test/", "firefox-esr", false}}},
    };
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.app_member);
        ScopedOpener opener(
            {.allow = {std::string(R"({"url":"https://*")") + rule.app_member + "}"}, .deny = {}});
        for (const OpenCase& row : rule.cases) {
            expect_check(*opener.authority, opener.verdict.grants, row);
        }
    }
}

TEST(OpenUrlScope, DenyEntriesWinOverAllowEntriesFromEitherScope) {
    ScopedOpener opener(
        {.allow = {R"({"url":"https://*"})"}, .deny = {R"({"url":"https://bad.test/*"})"}},
        {.allow = {R"({"url":"ftp://files.test/*"})"},
         .deny = {R"({"url":"https://worse.test/*"})"}});
    expect_check(*opener.authority, opener.verdict.grants,
                 {"https://good.test/", std::nullopt, true});
    expect_check(*opener.authority, opener.verdict.grants,
                 {"https://bad.test/x", std::nullopt, false});
    expect_check(*opener.authority, opener.verdict.grants,
                 {"https://worse.test/x", std::nullopt, false});
    expect_check(*opener.authority, opener.verdict.grants,
                 {"ftp://files.test/a.pdf", std::nullopt, true});
    expect_check(*opener.authority, opener.verdict.grants,
                 {"ftp://other.test/", std::nullopt, false});
}

TEST(OpenUrlScope, PathEntriesNeverMatchAUrl) {
    ScopedOpener opener(
        {.allow = {R"({"path":"*"})", R"({"path":"/home/*","app":true})"}, .deny = {}});
    for (const char* url : {"/home/user/file.txt", "file:///home/user/file.txt", "*"}) {
        expect_check(*opener.authority, opener.verdict.grants, {url, std::nullopt, false});
    }
    // A path deny entry does not refuse either.
    ScopedOpener with_path_deny({.allow = {R"({"url":"*"})"}, .deny = {R"({"path":"*"})"}});
    expect_check(*with_path_deny.authority, with_path_deny.verdict.grants,
                 {"https://a.test/", std::nullopt, true});
}

TEST(OpenUrlScope, WildcardsMatchTheWholeUrlAndCrossSlashes) {
    ScopedOpener opener({.allow = {R"({"url":"https://docs.test/*.pdf"})", R"({"url":"tel:+4?"})",
                                   R"({"url":"https://[ab].test/"})"},
                         .deny = {}});
    const OpenCase cases[] = {
        {"https://docs.test/a/b/c.pdf", std::nullopt, true},
        {"https://docs.test/c.pdf?x", std::nullopt, false},
        {"xhttps://docs.test/c.pdf", std::nullopt, false},
        {"tel:+44", std::nullopt, true},
        {"tel:+440", std::nullopt, false},
        {"https://a.test/", std::nullopt, true},
        {"https://c.test/", std::nullopt, false},
    };
    for (const OpenCase& row : cases) {
        expect_check(*opener.authority, opener.verdict.grants, row);
    }
}

TEST(OpenUrlScope, ValuesThatDoNotConvertFailTheCallWithTheConversionError) {
    struct Bad {
        const char* value;
        std::string error;
    };
    const Bad bad[] = {
        {R"({"url":"https://[a-"})", web::WildcardPattern::compile("https://[a-").error()},
        {R"({"url":"https://\\"})", web::WildcardPattern::compile("https://\\").error()},
        {"42", "invalid opener scope entry 42: expected an object with a `url` or a `path` text"},
        {R"({"url":5})",
         R"(invalid opener scope entry {"url":5}: expected an object with a `url` or a `path` text)"},
        {R"({"href":"https://*"})",
         R"(invalid opener scope entry {"href":"https://*"}: expected an object with a `url` or a `path` text)"},
        {R"({"url":"https://*","app":3})",
         R"(invalid opener scope entry {"app":3,"url":"https://*"}: `app` must be null, a boolean or a text)"},
    };
    for (const Bad& row : bad) {
        SCOPED_TRACE(row.value);
        for (const bool in_deny : {false, true}) {
            ResolvedScope scope{.allow = {R"({"url":"https://*"})"}, .deny = {}};
            (in_deny ? scope.deny : scope.allow).emplace_back(row.value);
            ScopedOpener from_service(scope);
            const auto service_checked = from_service.check("https://a.test/");
            ASSERT_FALSE(service_checked);
            EXPECT_EQ(service_checked.error(), row.error);

            ScopedOpener from_command({.allow = {R"({"url":"https://*"})"}, .deny = {}}, scope);
            const auto command_checked = from_command.check("https://a.test/");
            ASSERT_FALSE(command_checked);
            EXPECT_EQ(command_checked.error(), row.error);
        }
    }
}

} // namespace
} // namespace zorvia::acl
