#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/call_handler.hpp"
#include "bridge/service.hpp"
#include "config/app_config.hpp"

namespace zorvia::shell {

// A response of the app-private scheme, in header order.
struct SchemeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct InjectedScript {
    std::string source;
    bool top_frame_only = true;
    // Empty for the page's own world; otherwise the isolated world the script runs in.
    std::string world;
};

// What a shell backend needs from the application. The application implements it; backends
// implement run_platform_shell and nothing else is platform-specific.
class ShellHost {
public:
    virtual ~ShellHost() = default;
    virtual const config::AppConfig& config() const = 0;
    virtual std::string_view default_icon_rgba() const = 0;
    // In injection order; the bridge world's script carries this run's bridge key.
    virtual std::vector<InjectedScript> injected_scripts(std::string_view window_label,
                                                         std::string_view webview_label) const = 0;
    virtual SchemeResponse serve_app_request(std::string_view url) const = 0;
    virtual void on_page_message(bridge::PageMessage message) = 0;
    // The shell's built-in command groups join the services after them. The backend provides
    // those that need the platform (windows, web views, images, menus, tray); a group it does not
    // provide answers that it is not available.
    virtual std::expected<void, std::string>
    install_builtin_groups(std::vector<std::unique_ptr<bridge::Service>> backend_groups) = 0;
    // Where new-window requests of pages go.
    virtual bridge::DesktopPort& desktop() = 0;
    // A page left: its event listeners go with it.
    virtual void on_page_navigated(std::string_view webview_label) = 0;
    // The exit notification: every service in order, then the resource tables are emptied.
    virtual void on_exit() = 0;
};

// Opens the configured windows and runs the event loop until the last window closes.
std::expected<void, std::string> run_platform_shell(ShellHost& host);

// The platform's way of handing URLs and files to the user's applications.
std::unique_ptr<bridge::DesktopPort> make_platform_desktop();

} // namespace zorvia::shell
