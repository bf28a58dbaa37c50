/*
 * Builds the configuration and the package information from the build settings and the defaults in
 * the structs. Both builders parse the version text, but make_app_config does so just as a check
 * and stores the text, while make_package_info stores the parsed version.
 */
#include "config/app_config.hpp"

#include "config/build_settings.hpp"
#include "config/update_key.hpp"
#include "web/url.hpp"

namespace zorvia::config {

std::string make_page_policy(std::string_view organisation_domain,
                             std::string_view platform_domain) {
    const std::string organisation_wildcard = "https://*." + std::string(organisation_domain);
    const std::string platform = "https://" + std::string(platform_domain);
    return "default-src 'self' " + std::string(app_origin) + " 'unsafe-inline' 'unsafe-eval' " +
           organisation_wildcard + ' ' + platform + "; connect-src 'self' " +
           organisation_wildcard + ' ' + platform + ';';
}

namespace {

WindowConfig main_window() {
    WindowConfig window;
    window.label = "main";
    window.title = "Zorvia";
    window.user_agent = std::string(user_agent);
    window.width = 1280;
    window.height = 800;
    return window;
}

} // namespace

std::expected<PackageInfo, std::string> make_package_info() {
    auto version = core::SemVer::parse(build::version);
    if (!version) {
        return std::unexpected("invalid package version `" + std::string(build::version) +
                               "`: " + version.error());
    }
    PackageInfo package;
    package.version = std::move(*version);
    return package;
}

std::expected<AppConfig, std::string> make_app_config() {
    AppConfig config;
    config.identity.version = std::string(build::version);
    config.windows.push_back(main_window());
    config.security.page_policy =
        make_page_policy(build::organisation_domain, build::platform_domain);

    // Only the check matters here: the parsed address is thrown away and the configuration keeps
    // its text.
    if (auto parsed = web::Url::parse(config.build.development_server); !parsed) {
        return std::unexpected("invalid development server address `" +
                               config.build.development_server + "`: " + parsed.error());
    }
    if (auto version = core::SemVer::parse(build::version); !version) {
        return std::unexpected("invalid version `" + std::string(build::version) +
                               "`: " + version.error());
    }

    // The shape must match what UpdaterSettings::from_json reads: a list of texts under
    // "endpoints" and one text under "pubkey". The flags and the "windows" block are left out, so
    // they take their defaults there.
    config.service_settings.emplace(
        "updater", nlohmann::json{{"endpoints", nlohmann::json::array({build::release_feed_url})},
                                  {"pubkey", update_public_key()}});
    return config;
}

} // namespace zorvia::config
