// A check's options as a page gives them, and where an update would be installed.
#include <fstream>

#include <gtest/gtest.h>

#include "services/updater/check_options.hpp"
#include "services/updater/install_location.hpp"
#include "services/updater/request_arguments.hpp"
#include "support/test_support.hpp"

namespace zorvia::services::updater {
namespace {

// Parses the text as the page's arguments and reads them under the command's full name. That name
// is quoted in the argument errors the tests below compare, so the two have to change together.
std::expected<CheckOptions, std::string> options_from(const char* json_text) {
    const auto args = nlohmann::json::parse(json_text);
    return read_check_options(core::CommandArgs("plugin:updater|check", args));
}

// Header names are matched without regard to case, and a later one takes over the earlier one's
// place in the list. "X-A: 1" comes first and "x-a: 2" third, so the result starts with "x-a: 2",
// in the later spelling, ahead of "accept". A tab inside a value is allowed, and the timeout
// counts milliseconds.
TEST(CheckOptions, ReadsEveryOptionAndALaterHeaderReplacesAnEarlierOne) {
    const auto options = options_from(
        R"({"headers": [["X-A", "1"], ["accept", "text/plain"], ["x-a", "2"], ["T", "a\tb"]],
            "timeout": 1500, "proxy": "http://proxy.test:3128", "target": "linux-x86_64",
            "allowDowngrades": true})");
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->headers,
              (HeaderList{{"x-a", "2"}, {"accept", "text/plain"}, {"T", "a\tb"}}));
    EXPECT_EQ(options->timeout, std::chrono::milliseconds(1500));
    EXPECT_EQ(options->proxy, "http://proxy.test:3128");
    EXPECT_EQ(options->target, "linux-x86_64");
    EXPECT_TRUE(options->allow_downgrades);
    EXPECT_TRUE(has_header(options->headers, "ACCEPT"));

    const auto none = options_from("{}");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->headers.empty());
    // The optional members convert to whether they hold a value, so one expectation covers the
    // absence of timeout, proxy and target together with downgrades being off.
    EXPECT_FALSE(none->timeout || none->proxy || none->target || none->allow_downgrades);
}

TEST(CheckOptions, RefusesWithTheTextsAPageSees) {
    // The escapes sit in raw strings, so it is the JSON parser that turns them into real line
    // breaks and the DEL character before the header checks see them. One bad pair refuses the
    // whole list, even after a good one. A pair with a single member and an object in place of the
    // list are argument errors, not header errors.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"headers": [["bad name", "v"]]})", "invalid HTTP header name"},
        {R"({"headers": [["", "v"]]})", "invalid HTTP header name"},
        {R"({"headers": [["X-Line\r\n", "v"]]})", "invalid HTTP header name"},
        {R"({"headers": [["X-A", "a\r\nInjected: yes"]]})", "failed to parse header value"},
        {R"({"headers": [["X-A", "a\u007f"]]})", "failed to parse header value"},
        {R"({"headers": [["X-A", "1"], ["bad:name", "v"]]})", "invalid HTTP header name"},
        {R"({"proxy": "not a url"})", "relative URL without a base"},
        {R"({"proxy": "http://proxy.test:99999"})", "invalid port number"},
        {R"({"headers": [["only-a-name"]]})",
         "invalid args `headers` for command `plugin:updater|check`: expected a list of [name, "
         "value] pairs"},
        {R"({"headers": {"X-A": "1"}})",
         "invalid args `headers` for command `plugin:updater|check`: expected a list of [name, "
         "value] pairs"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args);
        const auto options = options_from(args);
        ASSERT_FALSE(options);
        EXPECT_EQ(options.error(), message);
    }
    // Mistyped scalars get the bridge's usual argument texts.
    for (const char* args : {R"({"timeout": -1})", R"({"timeout": "5"})", R"({"target": 3})",
                             R"({"allowDowngrades": "yes"})", R"({"proxy": 1})"}) {
        const auto options = options_from(args);
        ASSERT_FALSE(options) << args;
        // Just the opening is compared, since the rest of the text depends on the argument and the
        // type it expected. A negative timeout lands here too, refused as a wrong argument and not
        // taken as zero or as no limit.
        EXPECT_TRUE(options.error().starts_with("invalid args `")) << options.error();
    }
}

// The location is the folder that holds the executable, and it counts only when the marker file
// lies beside the executable. The first call runs before the marker is written and must fail; the
// same path succeeds afterwards, which shows that the marker alone makes the difference.
TEST(InstallLocation, LinuxInstallsOnlyIntoAFolderThatCarriesTheBundleMarker) {
    testing::TempFolder root;
    const auto bundle = root.path() / "Zorvia";
    testing::write_text(bundle / "zorvia_desktop", "");
    EXPECT_EQ(linux_install_location(bundle / "zorvia_desktop").error(), no_install_location);
    testing::write_text(bundle / std::string(bundle_marker), "");
    EXPECT_EQ(linux_install_location(bundle / "zorvia_desktop"), bundle);
    EXPECT_EQ(linux_install_location("/usr/bin/zorvia_desktop").error(), no_install_location);
    // A bare file name has no folder part to install into, so it is refused like a folder without
    // the marker.
    EXPECT_EQ(linux_install_location("zorvia_desktop").error(), no_install_location);

    const auto running = running_executable();
    ASSERT_TRUE(running) << running.error();
    EXPECT_TRUE(running->is_absolute());
    // This is the name of the test program itself, so renaming the test binary means changing this
    // line too.
    EXPECT_EQ(running->filename(), "zorvia_updater_tests");
}

TEST(InstallLocation, MacosRulesFindTheBundleAndRefuseSymbolicLinks) {
    // An empty second member means the path must be refused. Where the executable lies in
    // Contents/MacOS, the location is the folder above those two; otherwise it is the executable's
    // own folder, as with /opt/zorvia/bin. The rule goes by those two folder names, not by an
    // ".app" ending, which is why "/Contents/MacOS/Zorvia" gives "/". The relative paths leave
    // nothing once the known parts are taken off, and so have no location.
    const std::pair<const char*, const char*> cases[] = {
        {"/Applications/Zorvia.app/Contents/MacOS/Zorvia", "/Applications/Zorvia.app"},
        {"/Users/a/Zorvia.app/Contents/MacOS/Zorvia", "/Users/a/Zorvia.app"},
        {"/opt/zorvia/bin/Zorvia", "/opt/zorvia/bin"},
        {"/Contents/MacOS/Zorvia", "/"},
        {"Contents/MacOS/Zorvia", ""},
        {"Zorvia", ""},
    };
    for (const auto& [executable, location] : cases) {
        SCOPED_TRACE(executable);
        const auto found = macos_install_location(executable);
        if (std::string_view(location).empty()) {
            ASSERT_FALSE(found) << found->string();
            EXPECT_EQ(found.error(), no_install_location);
        } else {
            ASSERT_TRUE(found) << found.error();
            EXPECT_EQ(*found, location);
        }
    }
    // Stands in for the file system, so the test needs no real links. One link is a folder above
    // the executable and the other is the executable itself; both have to be found.
    const auto linked = [](const std::filesystem::path& path) {
        return path == "/Applications/Link.app" ||
               path == "/Users/a/Zorvia.app/Contents/MacOS/Zorvia";
    };
    EXPECT_TRUE(refuse_symbolic_links("/Applications/Zorvia.app/Contents/MacOS/Zorvia", linked));
    for (const char* executable : {"/Applications/Link.app/Contents/MacOS/Zorvia",
                                   "/Users/a/Zorvia.app/Contents/MacOS/Zorvia"}) {
        const auto refused = refuse_symbolic_links(executable, linked);
        ASSERT_FALSE(refused) << executable;
        // The message carries the full path of the executable, even when the link is a folder
        // further up.
        EXPECT_NE(refused.error().find(executable), std::string::npos) << refused.error();
        EXPECT_NE(refused.error().find("symbolic link"), std::string::npos);
    }
}

} // namespace
} // namespace zorvia::services::updater
