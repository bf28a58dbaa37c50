#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/window_config.hpp"
#include "core/semver.hpp"

namespace zorvia::config {

inline constexpr std::string_view app_scheme = "zorvia";
inline constexpr std::string_view app_origin = "zorvia://localhost";

// The web view's identity toward every site, fixed whatever the running system is.
inline constexpr std::string_view user_agent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36 ZorviaDesktop";

struct Identity {
    std::string product_name = "Zorvia";
    std::string version;
    std::string identifier = "com.quarnelis.zorvia";
    std::optional<std::string> schema;
    std::optional<std::string> main_binary_name;
};

struct PackageInfo {
    std::string name = "Zorvia";
    core::SemVer version;
    std::string authors = "you";
    std::string description = "School app.";
    std::string package_name = "zorvia-desktop";
};

enum class IsolationPattern { Brownfield };

struct SecurityConfig {
    std::string page_policy;
    std::optional<std::string> development_page_policy;
    bool freeze_prototype = false;
    bool augment_script_policy = true;
    bool augment_style_policy = true;
    bool asset_protocol_enabled = false;
    std::vector<std::string> asset_protocol_scope;
    IsolationPattern pattern = IsolationPattern::Brownfield;
    std::vector<std::pair<std::string, std::string>> extra_response_headers;
};

struct AppSettings {
    bool global_page_api = true;
    bool private_window_api = false;
    bool tray_icon = false;
};

struct BuildConfig {
    std::string development_server = "http://localhost:1420/";
    // The front-end setting is a folder, which makes the app-private origin the pages' base.
    std::string frontend_folder = "../dist";
    bool frontend_is_folder = true;
};

struct BundleConfig {
    std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
};

struct AppConfig {
    Identity identity;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    AppSettings app;
    BuildConfig build;
    BundleConfig bundle;
    // Service settings by service name; only the updater has an entry.
    std::map<std::string, nlohmann::json, std::less<>> service_settings;
};

// "default-src ...; connect-src ...;" for the given domains.
std::string make_page_policy(std::string_view organisation_domain,
                             std::string_view platform_domain);

// The compiled-in configuration. Fails only when the version text or the development server
// address does not parse.
std::expected<AppConfig, std::string> make_app_config();
std::expected<PackageInfo, std::string> make_package_info();

} // namespace zorvia::config
