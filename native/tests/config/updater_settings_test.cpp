/*
 * Checks how the updater's settings are read from JSON, both the values that result and the exact
 * error texts. Every test builds a small JSON entry, passes it to UpdaterSettings::from_json and
 * looks at either the settings or the error. The endpoints, the key and the flags are judged
 * together, because one flag changes which endpoints are accepted.
 */
#include <gtest/gtest.h>

#include "config/updater_settings.hpp"

namespace zorvia::config {
namespace {

using nlohmann::json;

const char* const feed = "https://example.test/acme/app/releases/latest/download/latest.json";

TEST(UpdaterSettings, ReadsEndpointsKeyAndFlagsInBothForms) {
    // Keys are mixed on purpose between kebab-case and camelCase, since both spellings must reach
    // the same field, and the unknown key must not cause a failure. nlohmann makes an object from
    // a braced list of pairs that start with a string, and otherwise an array, so {feed} is a list
    // of one.
    auto settings = UpdaterSettings::from_json(
        {{"endpoints", {feed}},
         {"pubkey", "KEY="},
         {"dangerous-accept-invalid-certs", true},
         {"dangerousAcceptInvalidHostnames", true},
         {"windows", {{"install-mode", "quiet"}, {"installerArgs", {"/S"}}}},
         {"unknown", 1}});
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->endpoints, std::vector<std::string>{feed});
    EXPECT_EQ(settings->pubkey, "KEY=");
    EXPECT_TRUE(settings->dangerous_accept_invalid_certs);
    EXPECT_TRUE(settings->dangerous_accept_invalid_hostnames);
    EXPECT_FALSE(settings->dangerous_insecure_transport_protocol);
    ASSERT_TRUE(settings->windows);
    EXPECT_EQ(settings->windows->install_mode, WindowsInstallMode::Quiet);
    EXPECT_EQ(settings->windows->installer_args, std::vector<std::string>{"/S"});
}

TEST(UpdaterSettings, BrokenEntriesFailWithClearTexts) {
    struct Case {
        json entry;
        std::string expected;
    };
    const std::string https_rule =
        "The configured updater endpoint must use a secure protocol like `https`.";
    // One bad endpoint is enough to refuse the list, even after a good one. Text that is no URL
    // gets the parse error and not the https rule. Two spellings of one flag count as a duplicate,
    // reported under the camelCase name.
    const Case cases[] = {
        {{{"endpoints", {feed}}}, "missing field `pubkey`"},
        {{{"endpoints", {"http://example.test/latest.json"}}, {"pubkey", "K"}}, https_rule},
        {{{"endpoints", {feed, "ftp://example.test/x"}}, {"pubkey", "K"}}, https_rule},
        {{{"endpoints", {"HTTPS-not-a-url"}}, {"pubkey", "K"}}, "relative URL without a base"},
        {{{"endpoints", "x"}, {"pubkey", "K"}}, "invalid type: string \"x\", expected a sequence"},
        {{{"pubkey", 5}}, "invalid type: integer `5`, expected a string"},
        {{{"pubkey", "K"}, {"dangerousInsecureTransportProtocol", "yes"}},
         "invalid type: string \"yes\", expected a boolean"},
        {{{"pubkey", "K"},
          {"dangerousAcceptInvalidCerts", true},
          {"dangerous-accept-invalid-certs", true}},
         "duplicate field `dangerousAcceptInvalidCerts`"},
        {{{"pubkey", "K"}, {"windows", {{"installMode", "loud"}}}},
         "unknown variant \"loud\", expected one of `basicUi`, `quiet`, `passive`"},
        {json::array(), "invalid type: sequence, expected struct Config"},
    };
    for (const auto& [entry, expected] : cases) {
        SCOPED_TRACE(entry.dump());
        auto settings = UpdaterSettings::from_json(entry);
        ASSERT_FALSE(settings);
        EXPECT_EQ(settings.error(), expected);
    }
}

TEST(UpdaterSettings, InsecureTransportFlagLiftsTheHttpsRule) {
    auto settings =
        UpdaterSettings::from_json({{"endpoints", {"http://127.0.0.1:8080/latest.json"}},
                                    {"pubkey", "K"},
                                    {"dangerous-insecure-transport-protocol", true}});
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->endpoints.front(), "http://127.0.0.1:8080/latest.json");
}

} // namespace
} // namespace zorvia::config
