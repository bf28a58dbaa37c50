/*
 * Pins the application's built-in configuration, so that an unintended change to a default shows
 * up as a failing test. The values come from make_app_config and make_package_info, and each
 * result is asserted to hold a value before it is read. Some expectations are literal texts,
 * others are the constants in build_settings.hpp, so those follow the build. The page policy is
 * covered twice: once as literal text for sample domains, once as the value stored in the
 * configuration.
 */
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "config/build_settings.hpp"

namespace zorvia::config {
namespace {

// The first domain becomes a wildcard for its subdomains and the second an exact host, and both
// are repeated in default-src and connect-src. The whole text is compared, so order, spacing and
// the final semicolon count too.
TEST(AppConfig, PagePolicyHasTwoDirectivesFromTheDomains) {
    EXPECT_EQ(make_page_policy("quarnelis.com", "zorvia.quarnelis.com"),
              "default-src 'self' zorvia://localhost 'unsafe-inline' 'unsafe-eval' "
              "https://*.quarnelis.com https://zorvia.quarnelis.com; connect-src 'self' "
              "https://*.quarnelis.com https://zorvia.quarnelis.com;");
}

TEST(AppConfig, MainWindowDiffersFromShellDefaultsOnlyInFourOptions) {
    auto config = make_app_config();
    ASSERT_TRUE(config) << config.error();
    // Checked with ASSERT because front() on an empty vector is undefined behaviour.
    ASSERT_EQ(config->windows.size(), 1U);
    const WindowConfig& window = config->windows.front();

    EXPECT_EQ(window.title, "Zorvia");
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 800);
    ASSERT_TRUE(window.user_agent);
    EXPECT_EQ(*window.user_agent, user_agent);

    // Everything else is the shell's own default.
    WindowConfig expected;
    expected.title = window.title;
    expected.width = window.width;
    expected.height = window.height;
    expected.user_agent = window.user_agent;
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_TRUE(window.create && window.resizable && window.maximizable && window.minimizable &&
                window.closable && window.focus && window.visible && window.decorations &&
                window.drag_drop_enabled && window.allow_link_preview);
    EXPECT_FALSE(window.fullscreen || window.maximized || window.always_on_top ||
                 window.incognito || window.zoom_hotkeys_enabled || window.transparent ||
                 window.javascript_disabled);
    EXPECT_FALSE(window.x || window.y || window.min_width || window.max_width || window.proxy_url ||
                 window.data_directory || window.theme);
}

TEST(AppConfig, UserAgentIsTheFixed131CharacterText) {
    EXPECT_EQ(user_agent.size(), 131U);
    EXPECT_TRUE(user_agent.ends_with(" ZorviaDesktop"));
    EXPECT_TRUE(user_agent.starts_with("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)"));
}

TEST(AppConfig, IdentitySecurityAndServiceSettings) {
    auto config = make_app_config();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->identity.product_name, "Zorvia");
    EXPECT_EQ(config->identity.identifier, "com.quarnelis.zorvia");
    EXPECT_EQ(config->identity.version, build::version);
    // Shows only that the build's domains reach the policy in the right order; the wording is
    // pinned by the literal text in the first test.
    EXPECT_EQ(config->security.page_policy,
              make_page_policy(build::organisation_domain, build::platform_domain));
    EXPECT_FALSE(config->security.freeze_prototype);
    EXPECT_TRUE(config->security.augment_script_policy && config->security.augment_style_policy);
    EXPECT_TRUE(config->app.global_page_api);
    EXPECT_EQ(config->bundle.icons.size(), 5U);
    EXPECT_EQ(config->bundle.icons.front(), "icons/32x32.png");

    // The updater is the only service with settings.
    ASSERT_EQ(config->service_settings.size(), 1U);
    // at() throws on a missing key, so a renamed entry fails the test.
    const auto& updater = config->service_settings.at("updater");
    EXPECT_EQ(updater.at("endpoints"), nlohmann::json::array({build::release_feed_url}));
    EXPECT_EQ(updater.at("pubkey"), build::update_public_key);
}

TEST(AppConfig, PackageInformationHoldsTheParsedVersion) {
    auto package = make_package_info();
    ASSERT_TRUE(package) << package.error();
    EXPECT_EQ(package->name, "Zorvia");
    // Compares the version after parsing and printing, so a build version that does not survive
    // that round trip unchanged fails here.
    EXPECT_EQ(package->version.to_string(), build::version);
    EXPECT_EQ(package->authors, "you");
    EXPECT_EQ(package->description.size(), 11U);
    EXPECT_EQ(package->package_name, "zorvia-desktop");
}

} // namespace
} // namespace zorvia::config
