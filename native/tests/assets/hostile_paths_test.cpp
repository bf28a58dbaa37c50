/*
 * Sends awkward URLs through handle_asset_request and checks that the answer comes from the asset
 * table. The same list of URLs runs against two tables: one with a root index page, where the
 * answer is that page, and one without, where the 500 text shows the path as it was decoded.
 * Further tests cover encoded slashes, a real file on disk and an origin with no path.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "assets/request_handler.hpp"
#include "served.hpp"

namespace zorvia::assets {
const AssetTable& fixture_asset_table();
const AssetTable& no_index_asset_table();
} // namespace zorvia::assets

namespace zorvia::assets::testing {
namespace {

using namespace std::string_literals;

struct Hostile {
    std::string url;
    std::string resolved_path; // as the "asset not found" text names it
};

// Paths that must never reach a file outside the table. Where the table has no match they
// end at the root index page; without one, at the 500 answer naming the decoded path.
std::vector<Hostile> hostile_cases() {
    // Long enough to show that a path of 100,000 characters is answered like a short one.
    const std::string long_name(100'000, 'a');
    const std::string replacement = "\xEF\xBF\xBD"; // U+FFFD
    // One leading slash is removed, so "//etc/passwd" after the host gives "/etc/passwd", and the
    // long name also loses its trailing slash. Invalid bytes are replaced piece by piece:
    // %ED%A0%80 gives three U+FFFD, while %C3%28 gives one followed by "(", because 0x28 is valid
    // by itself. The s suffix keeps the text after an embedded zero byte, where a plain literal
    // would be cut short.
    return {
        {"zorvia://localhost/../../../../etc/passwd", "../../../../etc/passwd"},
        {"zorvia://localhost/..%2F..%2F..%2Fetc%2Fpasswd", "../../../etc/passwd"},
        {"zorvia://localhost/%2e%2e/%2E%2E/etc/passwd", "../../etc/passwd"},
        {"zorvia://localhost/etc/passwd", "etc/passwd"},
        {"zorvia://localhost/%2F%2Fetc/passwd", "//etc/passwd"},
        {"zorvia://localhost//etc/passwd", "/etc/passwd"},
        {"zorvia://localhost/..\\..\\etc\\passwd", "..\\..\\etc\\passwd"},
        {"zorvia://localhost/%FF%FE", replacement + replacement},
        {"zorvia://localhost/%C3%28.html", replacement + "(.html"},
        {"zorvia://localhost/%ED%A0%80", replacement + replacement + replacement},
        {"zorvia://localhost/index.html%00.js", "index.html\0.js"s},
        {"zorvia://localhost/a\0b"s, "a\0b"s},
        {"zorvia://localhost/%00", "\0"s},
        {"zorvia://localhost/100%", "100%"},
        {"zorvia://localhost/%zz%4", "%zz%4"},
        {"zorvia://localhost/" + long_name, long_name},
        {"zorvia://localhost/" + long_name + "/", long_name},
        {"file:///etc/passwd", "index.html"},
    };
}

TEST(HostilePaths, EndAtTheRootPageWhenTheTableHasOne) {
    const ServeContext context = program_context(fixture_asset_table());
    const std::string index_page = read_text_file(ZORVIA_FIXTURE_DIST "/index.html");
    for (const Hostile& hostile : hostile_cases()) {
        // Cut to 80 characters so that the very long URLs do not flood the failure output.
        SCOPED_TRACE(hostile.url.substr(0, 80));
        const Response response = handle_asset_request(hostile.url, context);
        EXPECT_EQ(response.status, 200);
        // Comparing with the file on disk shows that the page came through compression and serving
        // unchanged.
        EXPECT_EQ(response.body, index_page);
        EXPECT_EQ(header(response, "Content-Type"), "text/html");
    }
}

TEST(HostilePaths, AnswerNotFoundWithTheDecodedPathWhenNothingMatches) {
    const ServeContext context = program_context(no_index_asset_table());
    for (const Hostile& hostile : hostile_cases()) {
        SCOPED_TRACE(hostile.url.substr(0, 80));
        const Response response = handle_asset_request(hostile.url, context);
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.body, "asset not found: " + hostile.resolved_path);
        // The full list is compared, order included, so an extra header such as a content policy
        // on an error answer would fail here.
        EXPECT_EQ(response.headers,
                  (std::vector<Header>{{"Content-Type", "text/plain"},
                                       {"Access-Control-Allow-Origin", "zorvia://localhost"}}));
    }
}

TEST(HostilePaths, EncodedSlashesAreDecodedBeforeTheLookup) {
    const ServeContext fixture = program_context(fixture_asset_table());
    // Both spellings of the escape are covered: upper-case %2F here and lower-case %2f in the
    // second request.
    const Response helper = handle_asset_request("zorvia://localhost/lib%2Fhelper.mjs", fixture);
    EXPECT_EQ(helper.body, read_text_file(ZORVIA_FIXTURE_DIST "/lib/helper.mjs"));

    const ServeContext no_index = program_context(no_index_asset_table());
    const Response script = handle_asset_request("zorvia://localhost/sub%2fscript.js", no_index);
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(header(script, "Content-Type"), "text/javascript");
    EXPECT_EQ(script.body, "console.log(\"no index\");\n");
}

// A file that does exist on disk, asked for by absolute and by climbing paths, is never
// what comes back: the table is the only source.
TEST(HostilePaths, FilesOnDiskAreNeverServed) {
    const auto secret_path = std::filesystem::temp_directory_path() / "zorvia-assets-secret.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the first request.
    std::ofstream(secret_path) << "secret on disk";
    const std::string absolute = secret_path.string();
    const ServeContext context = program_context(no_index_asset_table());
    // Where the absolute path starts with a slash, the third form has two slashes after the host
    // and so tests an absolute path left over once one slash is removed.
    for (const std::string& url :
         {"zorvia://localhost" + absolute, "zorvia://localhost/../../../.." + absolute,
          "zorvia://localhost/" + absolute, "file://" + absolute}) {
        SCOPED_TRACE(url);
        const Response response = handle_asset_request(url, context);
        // EXPECT lets the loop go on after a failure, so the file is still removed below.
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.body.find("secret on disk"), std::string::npos);
    }
    std::filesystem::remove(secret_path);
}

// An empty path resolves to index.html, and that is the name the error text gives.
TEST(HostilePaths, TheBareOriginWithoutAnIndexPageIsNotFound) {
    const Response response =
        handle_asset_request("zorvia://localhost", program_context(no_index_asset_table()));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "asset not found: index.html");
}

} // namespace
} // namespace zorvia::assets::testing
