// The generator's rules: from a capability and catalogues to table rows.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "acl/resolved_tables.hpp"
#include "acl_tables/catalogue.hpp"
#include "acl_tables/resolve_tables.hpp"
#include "acl_tables/table_source.hpp"

namespace zorvia::tools::acl_tables {
namespace {

using Json = nlohmann::json;

// Parses one catalogue for a test. A refusal is recorded as a non-fatal failure with the parser's
// message, and an empty catalogue is returned so that the caller still gets a value. ASSERT_TRUE
// would not compile here, because it returns without a value.
Catalogue catalogue(const char* text) {
    auto parsed = parse_catalogue(Json::parse(text));
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? *parsed : Catalogue{};
}

// Works like catalogue(): a refused document marks the test as failed and yields an empty
// capability. Rows that expect an error from resolve_tables() must therefore still parse here.
Capability capability(const char* text) {
    auto parsed = parse_capability(Json::parse(text));
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? *parsed : Capability{};
}

// A shell group, a plain service with a scope-only permission and a scoped command permission,
// and an umbrella catalogue whose default set names the group's.
std::vector<Catalogue> sample_catalogues() {
    // References inside a set take two forms. A bare name such as `default` in `all` points into
    // the same catalogue, while `core:window:default` names another catalogue and then its entry.
    // `home` appears twice in the `files` default set to exercise duplicates, and `allow-read` is
    // in no set, so a capability must name it directly.
    return {
        catalogue(R"({"catalogue": "core:window", "permissions": {
            "allow-title": {"commands": {"allow": ["title"]}},
            "allow-close": {"commands": {"allow": ["close"]}},
            "deny-close": {"commands": {"deny": ["close"]}}},
          "sets": {"default": ["allow-title"], "all": ["default", "allow-close"]}})"),
        catalogue(R"({"catalogue": "core", "sets": {"default": ["core:window:default"]}})"),
        catalogue(R"({"catalogue": "files", "permissions": {
            "allow-read": {"commands": {"allow": ["read", "stat"]},
                           "scope": {"allow": [{"path": "/srv/*"}], "deny": [{"path": "/srv/secret"}]}},
            "allow-list": {"commands": {"allow": ["list"]}},
            "home": {"scope": {"allow": [{"path": "/home/*"}]}},
            "tmp": {"scope": {"allow": [{"path": "/tmp/*"}], "deny": ["x"]}}},
          "sets": {"default": ["home", "allow-list", "tmp", "home"]}})"),
    };
}

// Builds an expected row for the capability of the first test; the label patterns are fixed to
// that capability's windows and web views. An empty `remote` stands for local pages, and an empty
// `scope` for a command without a scope of its own.
acl::ResolvedGrant grant(std::optional<std::string> remote,
                         std::optional<std::uint64_t> scope = {}) {
    return {.remote_pattern = std::move(remote),
            .window_patterns = {"main", "aux-*"},
            .webview_patterns = {"view"},
            .scope_id = scope};
}

TEST(TableResolution, ExpandsSetsIntoOneEntryPerCallContextInCapabilityOrder) {
    // `core:default` leads through `core:window:default` to `allow-title`, so a set may reach a
    // permission by way of another catalogue's set. `files:default` brings `list` and two
    // scope-only permissions, and `files:allow-read` brings `read` and `stat` with their scope.
    const auto tables = resolve_tables(
        capability(R"({"windows": ["main", "aux-*"], "webviews": ["view"], "local": true,
                       "remote": ["https://b.test", "https://a.test"],
                       "permissions": ["core:default", "files:default", "files:allow-read"]})"),
        sample_catalogues());
    ASSERT_TRUE(tables) << tables.error();
    // Local pages come first, then the remote patterns as the capability lists them. `b.test`
    // stands before `a.test` on purpose: sorted output would fail, since the vectors are compared
    // in order.
    const std::vector<acl::ResolvedGrant> unscoped = {grant(std::nullopt), grant("https://b.test"),
                                                      grant("https://a.test")};
    // The scope id belongs to the permission, not to a command or a call context. `read` and
    // `stat` both come from `allow-read`, so all six of their rows carry id 1.
    const std::vector<acl::ResolvedGrant> scoped = {
        grant(std::nullopt, 1), grant("https://b.test", 1), grant("https://a.test", 1)};
    // Keys have the form `plugin:service|command`. The service of `core:window` is `window`,
    // because the prefix is dropped.
    const std::map<std::string, std::vector<acl::ResolvedGrant>> expected_allowed = {
        {"plugin:window|title", unscoped},
        {"plugin:files|list", unscoped},
        {"plugin:files|read", scoped},
        {"plugin:files|stat", scoped},
    };
    EXPECT_EQ(tables->allowed, expected_allowed);
    EXPECT_TRUE(tables->denied.empty());
    // The scoped command permission has a scope of its own; scope-only permissions feed their
    // service's scope, each permission once, in grant order.
    const std::map<std::uint64_t, acl::ResolvedScope> expected_command_scopes = {
        {1, {.allow = {R"({"path":"/srv/*"})"}, .deny = {R"({"path":"/srv/secret"})"}}}};
    // Scope entries are compared as compact JSON text: the blank after the colon in the catalogue
    // is gone, and a plain text such as `x` keeps its JSON quotes.
    EXPECT_EQ(tables->command_scopes, expected_command_scopes);
    const std::map<std::string, acl::ResolvedScope> expected_service_scopes = {
        {"files",
         {.allow = {R"({"path":"/home/*"})", R"({"path":"/tmp/*"})"}, .deny = {R"("x")"}}}};
    EXPECT_EQ(tables->service_scopes, expected_service_scopes);
    // The capability does not mention this member, so its absence has to read as false.
    EXPECT_FALSE(tables->check_application_commands);
}

TEST(TableResolution, RemoteOnlyCapabilityAndDenyPermissions) {
    // Without `local`, no row for local pages may appear. `core:window:all` goes through `default`
    // to `allow-title` and adds `allow-close`, while `deny-close` is granted separately.
    const auto tables =
        resolve_tables(capability(R"({"windows": ["main"], "remote": ["https://a.test"],
                       "permissions": ["core:window:all", "core:window:deny-close"],
                       "check_application_commands": true})"),
                       sample_catalogues());
    ASSERT_TRUE(tables) << tables.error();
    const acl::ResolvedGrant remote{.remote_pattern = "https://a.test",
                                    .window_patterns = {"main"},
                                    .webview_patterns = {},
                                    .scope_id = std::nullopt};
    const std::map<std::string, std::vector<acl::ResolvedGrant>> allowed = {
        {"plugin:window|close", {remote}}, {"plugin:window|title", {remote}}};
    EXPECT_EQ(tables->allowed, allowed);
    // `close` is expected in both tables: a deny permission adds a row here and does not remove
    // the allowed one.
    const std::map<std::string, std::vector<acl::ResolvedGrant>> denied = {
        {"plugin:window|close", {remote}}};
    EXPECT_EQ(tables->denied, denied);
    EXPECT_TRUE(tables->check_application_commands);
}

TEST(TableResolution, BadReferencesAndBadDataAreErrors) {
    // `extra_catalogue` is null where the sample catalogues are enough to cause the error.
    struct Bad {
        const char* capability;
        const char* extra_catalogue;
        const char* error;
    };
    // A bare `default` is an error in a capability although it is valid inside a set, because a
    // capability has no catalogue of its own to look in. The `loop` row goes from `loop:a` to `b`
    // and back to `loop:a`, mixing both reference forms, so the cycle must be found on resolved
    // names.
    const Bad bad[] = {
        {R"({"windows": ["main"], "local": true, "permissions": ["nowhere:default"]})", nullptr,
         "permission reference `nowhere:default` names an unknown catalogue `nowhere`"},
        {R"({"windows": ["main"], "local": true, "permissions": ["files:allow-write"]})", nullptr,
         "permission reference `files:allow-write` names nothing in catalogue `files`"},
        {R"({"windows": ["main"], "local": true, "permissions": ["default"]})", nullptr,
         "permission reference `default` names no catalogue"},
        {R"({"windows": ["main"], "permissions": ["files:default"]})", nullptr,
         "capability admits neither local nor remote pages"},
        {R"({"local": true, "permissions": ["files:default"]})", nullptr,
         "capability names no window or web-view label"},
        {R"({"windows": ["main"], "local": true, "permissions": ["loop:a"]})",
         R"({"catalogue": "loop", "sets": {"a": ["b"], "b": ["loop:a"]}})",
         "permission set `loop:a` contains itself"},
        {R"({"windows": ["main"], "local": true, "permissions": ["files:default"]})",
         R"({"catalogue": "files"})", "catalogue `files` is given twice"},
    };
    for (const Bad& row : bad) {
        SCOPED_TRACE(row.capability);
        auto catalogues = sample_catalogues();
        // The extra catalogue joins the samples, so the last row supplies a second `files`.
        if (row.extra_catalogue) {
            catalogues.push_back(catalogue(row.extra_catalogue));
        }
        const auto tables = resolve_tables(capability(row.capability), catalogues);
        // Must be fatal, since reading error() from a successful result is not allowed.
        ASSERT_FALSE(tables);
        EXPECT_EQ(tables.error(), row.error);
    }
}

TEST(TableResolution, MalformedDocumentsAreRefusedWithWhereAndWhat) {
    struct Bad {
        bool is_capability;
        const char* document;
        const char* error;
    };
    // Misspelt members such as `comands` are refused instead of ignored. Permissions and sets
    // share one name space, because a reference does not say which of the two it means. The
    // message starts with the path to the bad member, or with plain `catalogue` when the document
    // gives no name.
    const Bad bad[] = {
        {false, R"({"catalogue": "x", "permissions": {"allow-a": {"comands": {}}}})",
         "catalogue x permission allow-a: unknown member `comands`"},
        {false, R"({"catalogue": "x", "permissions": {"allow-a": {"commands": {"allow": "a"}}}})",
         "catalogue x permission allow-a commands: `allow` must be a list of texts"},
        {false, R"({"catalogue": "x", "permissions": {"a": {}}, "sets": {"a": []}})",
         "catalogue x: `a` is both a permission and a set"},
        {false, R"({"permissions": {}})", "catalogue: `catalogue` must name it"},
        {true, R"({"windows": "main"})", "capability: `windows` must be a list of texts"},
        {true, R"({"local": "yes"})", "capability: `local` must be true or false"},
        {true, R"({"origins": []})", "capability: unknown member `origins`"},
    };
    for (const Bad& row : bad) {
        SCOPED_TRACE(row.document);
        const Json document = Json::parse(row.document);
        // The text is kept in a string of its own, because the parse results are temporaries that
        // end with this statement.
        const std::string error = row.is_capability ? parse_capability(document).error()
                                                    : parse_catalogue(document).error();
        EXPECT_EQ(error, row.error);
    }
}

TEST(TableResolution, CatalogueServiceDropsTheCorePrefixOnly) {
    // The prefix includes its colon, so neither `core` alone nor `corex:window` loses anything.
    EXPECT_EQ(catalogue_service("core:window"), "window");
    EXPECT_EQ(catalogue_service("core"), "core");
    EXPECT_EQ(catalogue_service("store"), "store");
    EXPECT_EQ(catalogue_service("corex:window"), "corex:window");
}

TEST(TableSource, LiteralsEscapeQuotesBackslashesControlAndNonAsciiBytes) {
    EXPECT_EQ(cpp_literal(R"(a"b\c)"), R"("a\"b\\c")");
    // Octal escapes are written with three digits, the most C++ reads. A shorter `\12` followed by
    // `1` would be read as `\121`, the letter Q.
    EXPECT_EQ(cpp_literal("\n1"), R"("\0121")");
    // Two question marks followed by `=` form a trigraph in older C++ modes, hence the escape in
    // the input and octal 077 in the output.
    EXPECT_EQ(cpp_literal("?\?="), R"("\077\077=")");
    EXPECT_EQ(cpp_literal("\xc3\xa4"), R"("\303\244")");
    EXPECT_EQ(cpp_literal(""), R"("")");
}

// A file that cannot be opened yields an empty text, on which Json::parse throws, so the test
// fails rather than passing on no data.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The tables built into the program are what the checked-in data resolves to.
TEST(TableResolution, ProgramTablesAreTheResolutionOfTheCheckedInData) {
    const std::filesystem::path data = ZORVIA_ACL_DATA_DIR;
    const auto program_capability =
        parse_capability(Json::parse(read_file(data / "capability.json")));
    ASSERT_TRUE(program_capability) << program_capability.error();
    std::vector<Catalogue> catalogues;
    // The iteration order of a directory is unspecified, so the final comparison relies on a
    // result that does not depend on the order of the catalogues.
    for (const auto& file : std::filesystem::directory_iterator(data / "permissions")) {
        auto parsed = parse_catalogue(Json::parse(read_file(file.path())));
        ASSERT_TRUE(parsed) << file.path() << ": " << parsed.error();
        catalogues.push_back(std::move(*parsed));
    }
    // Adding or removing a permission file means changing this count as well.
    EXPECT_EQ(catalogues.size(), 14U);
    const auto tables = resolve_tables(*program_capability, catalogues);
    ASSERT_TRUE(tables) << tables.error();
    // Fails when the data was edited but the tables built into the program were not brought up to
    // date.
    EXPECT_EQ(*tables, acl::program_resolved_tables());
}

} // namespace
} // namespace zorvia::tools::acl_tables
