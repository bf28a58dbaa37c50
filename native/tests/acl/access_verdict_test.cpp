// (page, window, web view, command) -> which grant entries admit the call, or a refusal.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acl/access_tables.hpp"
#include "program_authority.hpp"

namespace zorvia::acl {
namespace {

using testing::admitting_positions;
using testing::program_authority;

// One page of each kind the table tells apart: the program's own page, the bare platform domain, a
// subdomain of it, and a host that no remote pattern covers.
constexpr const char* launcher = "zorvia://localhost/index.html";
constexpr const char* platform = "https://zorvia.quarnelis.com/";
constexpr const char* school = "https://school.zorvia.quarnelis.com/dashboard";
constexpr const char* elsewhere = "https://evil.test/";

struct VerdictCase {
    const char* page_url;
    const char* window_label;
    const char* webview_label;
    const char* command;
    std::vector<std::size_t> admitting; // positions in the command's entries; empty: refused
};

// Each command granted to these pages has three entries: 0 for local pages, 1 for the bare domain
// and 2 for its subdomains. Every page here meets at most one of them, so an admitted row lists a
// single position. The school address over plain http is refused because both remote patterns
// begin with https.
const VerdictCase verdict_cases[] = {
    // The same command from each kind of page.
    {launcher, "main", "main", "plugin:store|get", {0}},
    {platform, "main", "main", "plugin:store|get", {1}},
    {school, "main", "main", "plugin:store|get", {2}},
    {elsewhere, "main", "main", "plugin:store|get", {}},
    {"http://school.zorvia.quarnelis.com/", "main", "main", "plugin:store|get", {}},

    // Admitted commands of each kind of service, including the database that is not there.
    {school, "main", "main", "plugin:sql|load", {2}},
    {launcher, "main", "main", "plugin:opener|open_url", {0}},
    {school, "main", "main", "plugin:updater|download_and_install", {2}},
    {platform, "main", "main", "plugin:window|is_maximized", {1}},
    {launcher, "main", "main", "plugin:resources|close", {0}},

    // Names outside the table: unknown, malformed, differently cased, or simply not granted.
    {launcher, "main", "main", "plugin:store|frobnicate", {}},
    {launcher, "main", "main", "plugin:store", {}},
    {launcher, "main", "main", "plugin:store|", {}},
    {launcher, "main", "main", "plugin:STORE|get", {}},
    {launcher, "main", "main", "plugin:Store|get", {}},
    {launcher, "main", "main", "plugin:store|GET", {}},
    {launcher, "main", "main", "Plugin:store|get", {}},
    {launcher, "main", "main", "plugin:store|get|extra", {}},
    {launcher, "main", "main", "plugin:store|get ", {}},
    {launcher, "main", "main", " plugin:store|get", {}},
    {launcher, "main", "main", "plugin:store:get", {}},
    {launcher, "main", "main", "plugin:|get", {}},
    {launcher, "main", "main", "", {}},
    {launcher, "main", "main", "greet", {}},
    {launcher, "main", "main", "plugin:window|close", {}},
    {school, "main", "main", "plugin:window|close", {}},
    {platform, "main", "main", "plugin:window|minimize", {}},
    {school, "main", "main", "plugin:window|set_title", {}},
    {school, "main", "main", "plugin:window|start_dragging", {}},
    {school, "main", "main", "plugin:webview|print", {}},
    {school, "main", "main", "plugin:app|app_hide", {}},
    {school, "main", "main", "plugin:opener|open_path", {}},
    {school, "main", "main", "plugin:sql|execute", {}},

    // Labels: the window must be exactly "main"; the web view's label is not consulted, as no
    // entry names a web-view pattern.
    {launcher, "main", "other", "plugin:store|get", {0}},
    {school, "main", "", "plugin:store|get", {2}},
    {launcher, "other", "main", "plugin:store|get", {}},
    {school, "Main", "main", "plugin:store|get", {}},
    {school, "MAIN", "main", "plugin:store|get", {}},
    {school, "main ", "main", "plugin:store|get", {}},
    {school, "main2", "main", "plugin:store|get", {}},
    {school, "mai", "main", "plugin:store|get", {}},
    {school, "", "main", "plugin:store|get", {}},
    {school, "*", "main", "plugin:store|get", {}},
};

class AccessVerdictTable : public ::testing::TestWithParam<VerdictCase> {};

// Runs once per row. The row's strings go through resolve_from_page, and the resulting verdict is
// checked twice: for the yes or no, and for the entries behind it.
TEST_P(AccessVerdictTable, AdmitsWithExactlyTheMatchingEntries) {
    const VerdictCase& call = GetParam();
    // The fields are C strings, so the first is wrapped in std::string to make the joins work. The
    // trace names the call in a failure, which the numbered test name alone does not.
    SCOPED_TRACE(std::string(call.page_url) + " window=" + call.window_label +
                 " webview=" + call.webview_label + " " + call.command);
    const Authority& authority = program_authority();
    const AccessVerdict verdict = testing::resolve_from_page(authority, call.page_url, call.command,
                                                             call.window_label, call.webview_label);
    // Admission is derived from the list, so a row cannot contradict itself: {2} expects an
    // admitted call and {} a refused one.
    EXPECT_EQ(verdict.admitted, !call.admitting.empty());
    // Compares the whole vector, so an additional admitting entry fails the row just as a missing
    // one does.
    EXPECT_EQ(admitting_positions(authority, call.command, verdict), call.admitting);
}

INSTANTIATE_TEST_SUITE_P(Table, AccessVerdictTable, ::testing::ValuesIn(verdict_cases),
                         [](const ::testing::TestParamInfo<VerdictCase>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, which rules out URLs and command names. The index is the
                             // row's place in the table, so inserting a row renumbers the cases
                             // after it.
                             return "case_" + std::to_string(info.index);
                         });

// Walks the commands that have an allow row and expects all three page kinds to be admitted for
// each. No labels are passed, so the helper's defaults apply. Commands without a row are not
// visited here; the table above has examples of those.
TEST(AccessVerdict, LauncherAndSchoolPagesGetTheSameAnswerForEveryCommand) {
    const Authority& authority = program_authority();
    for (const auto& [command, grants] : authority.tables().allowed) {
        for (const char* page : {launcher, platform, school}) {
            EXPECT_TRUE(testing::resolve_from_page(authority, page, command).admitted)
                << page << " " << command;
        }
    }
}

// A table with a deny entry for remote pages: the deny refuses whatever the labels, and
// leaves local pages alone.
TEST(AccessVerdict, DenyEntryRefusesMatchingOriginsBeforeAnyAllowEntry) {
    // The allow entries are deliberately wide: one for local pages and one for any https origin,
    // both with window "*". A refusal below can therefore come only from the deny entry.
    ResolvedTables resolved;
    const ResolvedGrant local{.remote_pattern = std::nullopt,
                              .window_patterns = {"*"},
                              .webview_patterns = {},
                              .scope_id = std::nullopt};
    ResolvedGrant remote = local;
    remote.remote_pattern = "https://*";
    resolved.allowed["plugin:files|read"] = {local, remote};
    // The window pattern "nothing" does not match the label "any" used in the calls, so the first
    // expectation holds only if a deny entry is applied by origin alone.
    resolved.denied["plugin:files|read"] = {ResolvedGrant{.remote_pattern = "https://*.example.edu",
                                                          .window_patterns = {"nothing"},
                                                          .webview_patterns = {},
                                                          .scope_id = std::nullopt}};
    // The domain argument plays no part here, since these patterns are complete as written.
    auto tables = compile_access_tables(resolved, "unused");
    ASSERT_TRUE(tables) << tables.error();
    const Authority authority(std::move(*tables), "zorvia", "localhost");

    EXPECT_FALSE(testing::resolve_from_page(authority, "https://a.example.edu/",
                                            "plugin:files|read", "any", "any")
                     .admitted);
    EXPECT_TRUE(testing::resolve_from_page(authority, "zorvia://localhost/", "plugin:files|read",
                                           "any", "any")
                    .admitted);
    EXPECT_TRUE(testing::resolve_from_page(authority, "https://example.edu.other.test/",
                                           "plugin:files|read", "any", "any")
                    .admitted);
}

// Web-view patterns admit on their own, whatever the window.
TEST(AccessVerdict, WebviewPatternAdmitsWithoutAMatchingWindow) {
    // One entry carries both kinds of label pattern, so the four calls below can try each
    // combination of matching and non-matching labels except both matching.
    ResolvedTables resolved;
    resolved.allowed["plugin:files|read"] = {ResolvedGrant{.remote_pattern = std::nullopt,
                                                           .window_patterns = {"main"},
                                                           .webview_patterns = {"panel-?"},
                                                           .scope_id = std::nullopt}};
    auto tables = compile_access_tables(resolved, "unused");
    ASSERT_TRUE(tables) << tables.error();
    const Authority authority(std::move(*tables), "zorvia", "localhost");
    const auto call = [&](const char* window, const char* webview) {
        return testing::resolve_from_page(authority, "zorvia://localhost/", "plugin:files|read",
                                          window, webview)
            .admitted;
    };
    EXPECT_TRUE(call("tools", "panel-1"));
    EXPECT_TRUE(call("main", "other"));
    // "?" stands for exactly one character, so "panel-1" matches above while "panel-10", with two
    // after the hyphen, does not; the window "tools" does not help either.
    EXPECT_FALSE(call("tools", "panel-10"));
    EXPECT_FALSE(call("tools", "other"));
}

TEST(AccessVerdict, PatternsThatDoNotCompileFailTheTablesWithTheirText) {
    const ResolvedGrant good{.remote_pattern = std::nullopt,
                             .window_patterns = {"main"},
                             .webview_patterns = {},
                             .scope_id = std::nullopt};
    struct Broken {
        const char* what;
        ResolvedGrant grant;
        const char* error_begins;
    };
    // Each row breaks one kind of pattern: an unclosed group in the remote origin, an unclosed
    // character class in the window label, and a lone escape with nothing after it in the web-view
    // label.
    const Broken broken[] = {
        {"remote",
         {"https://(", {"main"}, {}, std::nullopt},
         "invalid remote origin pattern `https://(`: "},
        {"window", {std::nullopt, {"[main"}, {}, std::nullopt}, "invalid label pattern `[main`: "},
        {"webview", {std::nullopt, {"main"}, {"\\"}, std::nullopt}, "invalid label pattern `\\`: "},
    };
    for (const Broken& row : broken) {
        SCOPED_TRACE(row.what);
        ResolvedTables resolved;
        // A good entry comes first, so the test also shows that one bad entry fails the whole
        // compilation instead of being skipped.
        resolved.allowed["plugin:a|b"] = {good, row.grant};
        const auto tables = compile_access_tables(resolved, "example.edu");
        ASSERT_FALSE(tables);
        EXPECT_TRUE(tables.error().starts_with(row.error_begins)) << tables.error();
        // The prefix ends in ": ", and the message must be longer than that, so the reason for the
        // failure has to follow the pattern's text.
        EXPECT_GT(tables.error().size(), std::string_view(row.error_begins).size());
    }
    ResolvedTables bad_scope;
    // The scope entry is JSON text cut off after the key, so it cannot be parsed. Only the failure
    // is checked, not its message.
    bad_scope.service_scopes["opener"] = {.allow = {"{\"url\":"}, .deny = {}};
    EXPECT_FALSE(compile_access_tables(bad_scope, "example.edu"));
}

} // namespace
} // namespace zorvia::acl
