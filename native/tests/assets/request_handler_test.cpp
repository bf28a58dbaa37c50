/*
 * Requests fixture pages and files through handle_asset_request and compares each response with
 * the dist folder on disk and with hashes worked out by the helpers in served.hpp. Tests that need
 * other settings change their own context from program_context, so the shared table is not
 * touched. Build-hashed file names are not written here; they are looked up among the table's keys
 * while the test runs. The first half covers which entry a URL leads to and the header order, the
 * second half the content security policy with its hashes, nonces and failures.
 */
#include <gtest/gtest.h>

#include "assets/request_handler.hpp"
#include "served.hpp"

namespace zorvia::assets {
// Returned by reference, and program_context stores its address, so the table has to outlive the
// contexts built over it.
const AssetTable& fixture_asset_table();
}

namespace zorvia::assets::testing {
namespace {

// A file of the fixture's dist folder, by its key.
std::string dist_file(std::string_view key) {
    // Keys begin with a slash, so nothing is put between folder and key: "/lib/helper.mjs" is
    // appended as it stands.
    return ZORVIA_FIXTURE_DIST + std::string(key);
}

// One request and what must come back for it. A row passes only if status, body, type and the
// presence of a policy all agree.
struct Served {
    std::string_view url;
    std::string_view file; // in the fixture's dist folder; "{script}" and "{style}" name the
                           // hashed files
    std::string_view mime_type;
    // Only tells whether the policy header is there; what it contains is checked by the policy
    // tests further down.
    bool has_policy;
};

// Turns the file column of a row into a table key. A plain name gets a leading slash, so
// "docs/index.html" becomes "/docs/index.html"; a marker is looked up by the fixed parts of the
// hashed name, and only_key records a failure unless exactly one key fits.
std::string resolve(std::string_view name, const AssetTable& table) {
    if (name == "{script}") {
        return only_key(table, "/assets/main-", ".js");
    }
    if (name == "{style}") {
        return only_key(table, "/assets/main-", ".css");
    }
    return "/" + std::string(name);
}

// Replaces "{script}" in a URL with the hashed script path, and "{script-2D}" with the same
// path with its first hyphen written as %2D.
std::string url_of(std::string_view pattern, const AssetTable& table) {
    std::string url(pattern);
    // At most one occurrence of each marker is replaced. "{script}" does not match inside
    // "{script-2D}", because there a hyphen follows the word instead of the closing brace.
    for (const std::string_view marker : {"{script}", "{style}"}) {
        if (const auto at = url.find(marker); at != std::string::npos) {
            url.replace(at, marker.size(), resolve(marker, table));
        }
    }
    if (const auto at = url.find("{script-2D}"); at != std::string::npos) {
        std::string escaped = resolve("{script}", table);
        // A key found by only_key has a hyphen, since the prefix searched for is "/assets/main-".
        // The first one is therefore the one after "main", and the path starts with
        // "/assets/main%2D".
        escaped.replace(escaped.find('-'), 1, "%2D");
        url.replace(at, std::string_view("{script-2D}").size(), escaped);
    }
    return url;
}

// A path with no entry is expected to give index.html with status 200, so a failed lookup shows in
// the body and not in the status. That is why "/assets/logo.png" is listed as an HTML page with a
// policy.
const Served served_cases[] = {
    {"zorvia://localhost", "index.html", "text/html", true},
    {"zorvia://localhost/", "index.html", "text/html", true},
    {"zorvia://localhost/index.html", "index.html", "text/html", true},
    {"zorvia://localhost/index", "index.html", "text/html", true},
    {"zorvia://localhost//index.html", "index.html", "text/html", true},
    {"zorvia://localhost?page=1", "index.html", "text/html", true},
    {"zorvia://localhost/#top", "index.html", "text/html", true},
    {"zorvia://localhost{script}?v=2", "{script}", "text/javascript", false},
    {"zorvia://localhost{script}#part", "{script}", "text/javascript", false},
    {"zorvia://localhost{script}#a?b", "{script}", "text/javascript", false},
    {"zorvia://localhost{script}?a#b", "{script}", "text/javascript", false},
    {"zorvia://localhost{script-2D}", "{script}", "text/javascript", false},
    {"zorvia://localhost{style}", "{style}", "text/css", false},
    {"zorvia://localhost/assets/", "index.html", "text/html", true},
    {"zorvia://localhost/assets/logo.png", "index.html", "text/html", true},
    {"zorvia://localhost/about", "about.html", "text/html", true},
    {"zorvia://localhost/about/", "about.html", "text/html", true},
    {"zorvia://localhost/docs", "docs/index.html", "text/html", true},
    // The ".html" page comes before the folder's index page.
    {"zorvia://localhost/guide", "guide.html", "text/html", true},
    {"zorvia://localhost/guide/", "guide.html", "text/html", true},
    {"zorvia://localhost/guide/index.html", "guide/index.html", "text/html", true},
    // Only one trailing slash is dropped.
    {"zorvia://localhost/about//", "index.html", "text/html", true},
    // The type follows the path asked for, the policy the key found.
    {"zorvia://localhost/notes.txt", "notes.txt.html", "text/plain", true},
    {"zorvia://localhost/docs/", "docs/index.html", "text/html", true},
    {"zorvia://localhost/images/pixel.png", "images/pixel.png", "image/png", false},
    {"zorvia://localhost/icon.svg", "icon.svg", "image/svg+xml", false},
    {"zorvia://localhost/feed.xml", "feed.xml", "text/xml", false},
    {"zorvia://localhost/data.json", "data.json", "application/json", false},
    {"zorvia://localhost/README", "README", "text/html", false},
    {"zorvia://localhost/lib/helper.mjs", "lib/helper.mjs", "text/javascript", false},
    {"zorvia://localhost/with%20space.txt", "with space.txt", "text/plain", false},
    {"zorvia://localhost/caf%C3%A9.txt", "café.txt", "text/plain", false},
    {"zorvia://localhost/data+json", "index.html", "text/html", true},
    // No normalisation: case, "." segments and a host that is not the origin all miss.
    {"zorvia://localhost/ABOUT.html", "index.html", "text/html", true},
    {"zorvia://localhost/./about.html", "index.html", "text/html", true},
    {"zorvia://LOCALHOST/about.html", "index.html", "text/html", true},
    {"https://school.example/about.html", "index.html", "text/html", true},
    // The rest of the text after the origin is the path, even without a "/".
    {"zorvia://localhostabout.html", "about.html", "text/html", true},
};

TEST(RequestHandler, AnswersEachRequestWithTheTableEntryItResolvesTo) {
    const AssetTable& table = fixture_asset_table();
    const ServeContext context = program_context(table);
    for (const Served& expected : served_cases) {
        const std::string url = url_of(expected.url, table);
        // Names the URL in the failure message, as all rows share the same assertions.
        SCOPED_TRACE(url);
        const Response response = handle_asset_request(url, context);
        // A wrong status ends the whole test here, so the rows after it are not tried; the EXPECT
        // checks below let the loop go on.
        ASSERT_EQ(response.status, 200);
        // The expected bytes come from the file on disk and not from the table, so an entry stored
        // with the wrong content fails too.
        EXPECT_EQ(response.body, read_text_file(dist_file(resolve(expected.file, table))));
        EXPECT_EQ(header(response, "Content-Type"), expected.mime_type);
        EXPECT_EQ(header(response, "Content-Security-Policy").has_value(), expected.has_policy);
    }
}

TEST(RequestHandler, SendsTheHeadersInOrderWithTheAppPrivateOrigin) {
    const AssetTable& table = fixture_asset_table();
    ServeContext context = program_context(table);
    // Two extra headers are used so that their own order can be checked as well as their place
    // before the built-in ones.
    context.extra_headers = {{"X-First", "1"}, {"X-Second", "2"}};

    const Response script =
        handle_asset_request("zorvia://localhost" + resolve("{script}", table), context);
    const std::vector<Header> script_headers{{"X-First", "1"},
                                             {"X-Second", "2"},
                                             {"Access-Control-Allow-Origin", "zorvia://localhost"},
                                             {"Content-Type", "text/javascript"}};
    // Comparing the whole list also proves that a script gets no policy header: a fifth entry
    // would make the vectors differ.
    EXPECT_EQ(script.headers, script_headers);

    const Response page = handle_asset_request("zorvia://localhost/", context);
    // Two extra headers, the origin, the type and the policy make five. The assertion stops the
    // test before the indexes below could run past the end.
    ASSERT_EQ(page.headers.size(), 5U);
    EXPECT_EQ(page.headers[2], (Header{"Access-Control-Allow-Origin", "zorvia://localhost"}));
    EXPECT_EQ(page.headers[3], (Header{"Content-Type", "text/html"}));
    EXPECT_EQ(page.headers[4].name, "Content-Security-Policy");
}

TEST(RequestHandler, PagePolicyKeepsTheConfiguredDirectivesAndAddsTheScriptHashes) {
    const AssetTable& table = fixture_asset_table();
    const Response response = handle_asset_request("zorvia://localhost", program_context(table));
    const auto policy = header(response, "Content-Security-Policy");
    ASSERT_TRUE(policy);
    // The configured policy ends in ";", so directives appended with another separator would leave
    // an empty one between them.
    EXPECT_EQ(policy->find(";;"), std::string::npos);
    EXPECT_FALSE(policy->ends_with(";"));

    const std::string script = read_text_file(dist_file(resolve("{script}", table)));
    // The helper module is a separate file that the policy must also admit, so its hash is
    // expected after the one of the main script.
    const std::string helper = read_text_file(dist_file("/lib/helper.mjs"));
    // The configured policy has no script-src, so the expected one is built from 'self' and the
    // file hashes. The sources of default-src, such as 'unsafe-inline', must not be carried over
    // into it.
    const std::map<std::string, std::vector<std::string>> expected{
        {"default-src",
         {"'self'", "zorvia://localhost", "'unsafe-inline'", "'unsafe-eval'",
          "https://*.quarnelis.com", "https://zorvia.quarnelis.com"}},
        {"connect-src", {"'self'", "https://*.quarnelis.com", "https://zorvia.quarnelis.com"}},
        {"script-src", {"'self'", expected_hash_source(script), expected_hash_source(helper)}},
    };
    // Directives are compared as a map, so their order is free, but the sources within each one
    // must come in the order given.
    EXPECT_EQ(directives_of(*policy), expected);
}

TEST(RequestHandler, InlineElementsOfAPageAreAdmittedByTheirHashes) {
    const AssetTable& table = fixture_asset_table();
    const Response response =
        handle_asset_request("zorvia://localhost/inline.html", program_context(table));
    const auto directives = directives_of(header(response, "Content-Security-Policy").value());
    const std::string script = read_text_file(dist_file(resolve("{script}", table)));
    const std::string helper = read_text_file(dist_file("/lib/helper.mjs"));
    // The hashes of the script files come first and the page's own inline script last. The hash
    // covers the exact text between the tags, so one changed space in the fixture page would break
    // the match.
    EXPECT_EQ(directives.at("script-src"),
              (std::vector<std::string>{"'self'", expected_hash_source(script),
                                        expected_hash_source(helper),
                                        expected_hash_source("window.inlineRan = true;")}));
    // The configured policy has no style-src either; the page's inline style brings one in, again
    // starting with 'self'.
    EXPECT_EQ(directives.at("style-src"),
              (std::vector<std::string>{"'self'", expected_hash_source("body { margin: 0; }")}));
}

// The nonces of one response, in the order they appear in its body.
std::vector<std::string> nonces_in(std::string_view body) {
    std::vector<std::string> nonces;
    // The search goes on one character after the last match, which is enough because the searched
    // text cannot overlap itself.
    for (auto at = body.find("nonce=\""); at != std::string_view::npos;
         at = body.find("nonce=\"", at + 1)) {
        // Seven is the length of the text nonce=" with its quote. For nonce="42" found at 10, the
        // value starts at 17, the closing quote is at 19, and two characters are taken.
        const auto start = at + 7;
        nonces.emplace_back(body.substr(start, body.find('"', start) - start));
    }
    return nonces;
}

TEST(RequestHandler, EachLoadOfANoncePageGetsFreshNoncesInBodyAndPolicy) {
    const AssetTable& table = fixture_asset_table();
    const ServeContext context = program_context(table);
    // The same URL is loaded twice with one context, so a difference between the responses cannot
    // come from the settings.
    const Response first = handle_asset_request("zorvia://localhost/nonce.html", context);
    const Response second = handle_asset_request("zorvia://localhost/nonce.html", context);

    for (const Response* response : {&first, &second}) {
        ASSERT_EQ(response->status, 200);
        // No placeholder may be left in the body; the shared prefix covers those for scripts and
        // styles at once.
        EXPECT_EQ(response->body.find("__ZORVIA_"), std::string::npos);
        // The style comes first in the page, then the two scripts.
        const auto nonces = nonces_in(response->body);
        // Guards the indexes used below, where 0 is the style and 1 and 2 are the scripts.
        ASSERT_EQ(nonces.size(), 3U);
        EXPECT_NE(nonces[1], nonces[2]);
        for (const std::string& nonce : nonces) {
            // A nonce is a number in decimal form: digits only, and no leading zero, so "0" passes
            // and "07" does not.
            EXPECT_EQ(nonce.find_first_not_of("0123456789"), std::string::npos) << nonce;
            EXPECT_TRUE(nonce == "0" || nonce.front() != '0') << nonce;
        }
        const auto directives = directives_of(header(*response, "Content-Security-Policy").value());
        const auto& script_sources = directives.at("script-src");
        // A lower bound and not an exact count, because hash sources may follow the nonces.
        ASSERT_GE(script_sources.size(), 3U);
        EXPECT_EQ(script_sources[0], "'self'");
        // Each script has its own nonce in the policy, in page order and directly after 'self'.
        EXPECT_EQ(script_sources[1], "'nonce-" + nonces[1] + "'");
        EXPECT_EQ(script_sources[2], "'nonce-" + nonces[2] + "'");
        const auto& style_sources = directives.at("style-src");
        ASSERT_GE(style_sources.size(), 2U);
        EXPECT_EQ(style_sources[0], "'self'");
        EXPECT_EQ(style_sources[1], "'nonce-" + nonces[0] + "'");
    }
    // The lists are compared as a whole, so one changed nonce is enough to make them differ.
    EXPECT_NE(nonces_in(first.body), nonces_in(second.body));
}

TEST(RequestHandler, TwoLoadsGiveTheSameDirectivesAndSources) {
    const AssetTable& table = fixture_asset_table();
    const ServeContext context = program_context(table);
    const Response first = handle_asset_request("zorvia://localhost/", context);
    const Response second = handle_asset_request("zorvia://localhost/index.html", context);
    // Both URLs lead to index.html. The policies are compared after parsing, since the order of
    // directives in the header text is left open.
    EXPECT_EQ(directives_of(header(first, "Content-Security-Policy").value()),
              directives_of(header(second, "Content-Security-Policy").value()));
    EXPECT_EQ(first.body, second.body);
}

TEST(RequestHandler, WithoutAPagePolicyPagesCarryNoPolicyHeader) {
    ServeContext context = program_context(fixture_asset_table());
    // With no policy configured there is nothing to add nonces to, so the page is still served,
    // but unchanged. The nonce page is used because its placeholders make this visible.
    context.page_policy.reset();
    const Response response = handle_asset_request("zorvia://localhost/nonce.html", context);
    EXPECT_EQ(response.status, 200);
    EXPECT_FALSE(header(response, "Content-Security-Policy"));
    // Without augmentation the placeholders stay as the page has them.
    EXPECT_NE(response.body.find("__ZORVIA_SCRIPT_NONCE__"), std::string::npos);
}

TEST(RequestHandler, AugmentationSwitchedOffLeavesThePolicyAsConfigured) {
    ServeContext context = program_context(fixture_asset_table());
    // Both kinds must be off here, as either of them alone could still add a directive.
    context.augmentation = {.script = false, .style = false};
    const Response response = handle_asset_request("zorvia://localhost/", context);
    // The header is compared as text this time. It equals the configured policy except for the
    // final ";", which is gone; a missing header would fail as well.
    EXPECT_EQ(header(response, "Content-Security-Policy"),
              "default-src 'self' zorvia://localhost 'unsafe-inline' 'unsafe-eval' "
              "https://*.quarnelis.com https://zorvia.quarnelis.com; connect-src 'self' "
              "https://*.quarnelis.com https://zorvia.quarnelis.com");
}

// Stands in for the nonce source and fails on every call. Its error text must turn up again at the
// end of the 500 response's body.
std::expected<std::uint64_t, std::string> broken_random_source() {
    return std::unexpected(std::string("random source failed: no entropy"));
}

TEST(RequestHandler, AFailingRandomSourceFailsOnlyPagesThatNeedANonce) {
    ServeContext context = program_context(fixture_asset_table());
    context.nonce_source = &broken_random_source;

    const Response nonce_page = handle_asset_request("zorvia://localhost/nonce.html", context);
    EXPECT_EQ(nonce_page.status, 500);
    EXPECT_EQ(nonce_page.body, "failed to make a page nonce: random source failed: no entropy");
    // An error response has its type before the origin, the reverse of a served file, and it
    // carries no policy.
    EXPECT_EQ(nonce_page.headers,
              (std::vector<Header>{{"Content-Type", "text/plain"},
                                   {"Access-Control-Allow-Origin", "zorvia://localhost"}}));

    // The index page has no nonce to fill in, so the same broken source must not stop it.
    EXPECT_EQ(handle_asset_request("zorvia://localhost/", context).status, 200);
}

TEST(RequestHandler, APolicyThatWouldBreakTheHeaderIsRefused) {
    ServeContext context = program_context(fixture_asset_table());
    // The line break would end the header early and turn the rest into a second header,
    // Set-Cookie, in the response.
    context.page_policy = "default-src 'self'\r\nSet-Cookie: stolen=1";
    const Response page = handle_asset_request("zorvia://localhost/", context);
    EXPECT_EQ(page.status, 500);
    // The message names the header but does not repeat the refused value.
    EXPECT_EQ(page.body, "invalid value for header Content-Security-Policy");
    EXPECT_EQ(header(page, "Content-Type"), "text/plain");
    // Only pages carry the policy, so other files are still served.
    EXPECT_EQ(handle_asset_request("zorvia://localhost/data.json", context).status, 200);
}

} // namespace
} // namespace zorvia::assets::testing
