// The program's own table, made from the launcher page by the same pipeline.
#include <algorithm>

#include <gtest/gtest.h>

#include "assets/brotli_decompress.hpp"
#include "assets/embedded_table.hpp"
#include "assets/request_handler.hpp"
#include "served.hpp"

namespace zorvia::assets::testing {
namespace {

#ifdef ZORVIA_HAVE_LAUNCHER_TABLE

// EXPECT_TRUE records a failure but does not stop, so the lookup result is tested again before it
// is dereferenced. A value that cannot be decompressed also gives an empty string, which then
// fails the comparisons with expected text.
std::string content_of(const std::string& key) {
    const auto stored = embedded_asset_table().find_compressed(key);
    EXPECT_TRUE(stored) << key;
    return stored ? brotli_decompress(*stored).value_or("") : "";
}

TEST(LauncherTable, HoldsThePageItsScriptAndItsStyleSheet) {
    const AssetTable& table = embedded_asset_table();
    const std::string script = only_key(table, "/assets/main-", ".js");
    const std::string style = only_key(table, "/assets/main-", ".css");
    // Comparing the complete key list, and not just looking up three names, also catches extra
    // files in the table. Both lists are sorted, so the table's slot order does not matter.
    auto keys = all_keys(table);
    std::ranges::sort(keys);
    // The names' hashes decide which of the two sorts first.
    std::vector<std::string> expected{style, script, "/index.html"};
    std::ranges::sort(expected);
    EXPECT_EQ(keys, expected);

    const std::string page = content_of("/index.html");
    // The page has to refer to the built, hashed names, and no path into the source folder may be
    // left in it.
    EXPECT_NE(page.find("src=\"" + script + "\""), std::string::npos);
    EXPECT_NE(page.find("href=\"" + style + "\""), std::string::npos);
    EXPECT_EQ(page.find("/src/"), std::string::npos);
    EXPECT_NE(page.find(ZORVIA_TEST_PLATFORM_DOMAIN), std::string::npos);
    // The hash part of a file name is worked out again from the decompressed content, so a name
    // that no longer fits its content fails here.
    EXPECT_EQ(script, "/assets/main-" + expected_name_hash(content_of(script)) + ".js");
    EXPECT_EQ(style, "/assets/main-" + expected_name_hash(content_of(style)) + ".css");
    // The placeholder has to be replaced in the script and style sheet too, not just in the page.
    for (const std::string& key : keys) {
        EXPECT_EQ(content_of(key).find("__ZORVIA_PLATFORM_DOMAIN__"), std::string::npos) << key;
    }
    EXPECT_TRUE(table.page_hashes("/index.html").empty());
}

// The start tag of the element with `id`, attributes and all.
std::string tag_with_id(const std::string& page, const std::string& id) {
    // This is a plain text search: it takes the first id written with double quotes, then goes
    // back to the nearest "<" and forward to the next ">". For id "x" in <p class="a" id="x"> it
    // returns that whole tag. It relies on no attribute value near the id containing either
    // character.
    const auto at = page.find("id=\"" + id + "\"");
    if (at == std::string::npos) {
        // An empty result contains none of the texts the callers search for, so an element that is
        // not there shows up as a failed check.
        return "";
    }
    const auto open = page.rfind('<', at);
    const auto close = page.find('>', at);
    return page.substr(open, close - open + 1);
}

// What assistive technology reads: the input's name with the platform domain, the refusal as an
// alert, and the status line as a polite live region.
TEST(LauncherTable, NamesItsInputAndAnnouncesItsMessages) {
    const std::string page = content_of("/index.html");
    const std::string input = tag_with_id(page, "school-key-input");
    // The domain macro is a string literal, so the compiler joins the three parts into one search
    // text.
    EXPECT_NE(input.find("aria-label=\"School sub-domain of " ZORVIA_TEST_PLATFORM_DOMAIN "\""),
              std::string::npos)
        << input;
    EXPECT_NE(input.find("aria-describedby=\"school-key-error\""), std::string::npos) << input;
    EXPECT_NE(tag_with_id(page, "school-key-error").find("role=\"alert\""), std::string::npos);
    const std::string status = tag_with_id(page, "status-message");
    EXPECT_NE(status.find("role=\"status\""), std::string::npos) << status;
    EXPECT_NE(status.find("aria-live=\"polite\""), std::string::npos) << status;
}

// key names the table entry whose content the answer must equal, which for a path without a match
// is the index page. has_policy is true for the rows answered with HTML.
struct LauncherCase {
    std::string url;
    std::string key;
    std::string_view mime_type;
    bool has_policy;
};

TEST(LauncherTable, AnswersTheEdgeCasesOfTheLauncherPage) {
    const AssetTable& table = embedded_asset_table();
    const std::string script = only_key(table, "/assets/main-", ".js");
    const std::string style = only_key(table, "/assets/main-", ".css");
    std::string script_2d = script;
    // The first hyphen is the one after "main", because "/assets/main" has none before it. The
    // result has the form "/assets/main%2D….js" and must be decoded before the lookup to match.
    script_2d.replace(script_2d.find('-'), 1, "%2D");
    // Query and fragment are dropped before the lookup. Paths without a match, such as the logo,
    // get the index page with status 200 and not an error.
    const std::vector<LauncherCase> cases{
        {"zorvia://localhost", "/index.html", "text/html", true},
        {"zorvia://localhost/", "/index.html", "text/html", true},
        {"zorvia://localhost/index.html", "/index.html", "text/html", true},
        {"zorvia://localhost" + script + "?t=1", script, "text/javascript", false},
        {"zorvia://localhost" + script + "#x", script, "text/javascript", false},
        {"zorvia://localhost" + script_2d, script, "text/javascript", false},
        {"zorvia://localhost" + style, style, "text/css", false},
        {"zorvia://localhost/assets/", "/index.html", "text/html", true},
        {"zorvia://localhost/assets/logo.png", "/index.html", "text/html", true},
    };
    const ServeContext context = program_context(table);
    for (const LauncherCase& expected : cases) {
        SCOPED_TRACE(expected.url);
        const Response response = handle_asset_request(expected.url, context);
        ASSERT_EQ(response.status, 200);
        EXPECT_EQ(response.body, content_of(expected.key));
        std::vector<Header> headers{{"Access-Control-Allow-Origin", "zorvia://localhost"},
                                    {"Content-Type", std::string(expected.mime_type)}};
        if (expected.has_policy) {
            // The policy value is taken from the response itself, so this test checks just that
            // the header is there and in what position; the next test checks its content. If the
            // header is absent, "(missing)" adds an entry the response lacks and the comparison
            // fails.
            headers.push_back({"Content-Security-Policy",
                               header(response, "Content-Security-Policy").value_or("(missing)")});
        }
        EXPECT_EQ(response.headers, headers);
    }
}

TEST(LauncherTable, PolicyHasExactlyThreeDirectivesWithTheScriptHash) {
    const AssetTable& table = embedded_asset_table();
    const std::string script = only_key(table, "/assets/main-", ".js");
    const Response response = handle_asset_request("zorvia://localhost", program_context(table));
    // A map makes the order of the directives irrelevant, but the order of the sources within a
    // directive still counts.
    const std::map<std::string, std::vector<std::string>> expected{
        {"default-src",
         {"'self'", "zorvia://localhost", "'unsafe-inline'", "'unsafe-eval'",
          "https://*.quarnelis.com", "https://zorvia.quarnelis.com"}},
        {"connect-src", {"'self'", "https://*.quarnelis.com", "https://zorvia.quarnelis.com"}},
        {"script-src", {"'self'", expected_hash_source(content_of(script))}},
    };
    const auto policy = header(response, "Content-Security-Policy").value_or("");
    EXPECT_EQ(directives_of(policy), expected);
    // The prefix 'sha256- with its quote is 8 characters, the Base64 form of a 32-byte digest is
    // 44, and the closing quote makes 53.
    EXPECT_EQ(expected.at("script-src").back().size(), 53U);
    EXPECT_EQ(parse_policy(policy).size(), 3U);
}

#else

// Without the launcher table the suite reports a skipped test with its reason, where otherwise
// these tests would vanish silently.
TEST(LauncherTable, NeedsTheLauncherSources) {
    GTEST_SKIP() << "index.html is missing at the project root or ZORVIA_FRONTEND_DIR is set";
}

#endif

} // namespace
} // namespace zorvia::assets::testing
