#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/service.hpp"
#include "shell/shell.hpp"

namespace zorvia::app {

inline constexpr std::string_view bridge_world = "zorvia";

struct PageScriptInputs {
    std::string_view bridge_key;
    std::string_view window_label;
    std::string_view webview_label;
    std::string_view os_name;
    std::vector<bridge::PageScript> service_scripts; // in registration order
    std::vector<std::string> page_api_scripts;       // service sub-objects of window.zorvia
};

// The scripts every page of a web view gets at document start, in order: marker, bridge world,
// metadata, core, the services' scripts, then the global page API.
std::vector<shell::InjectedScript> compose_page_scripts(const PageScriptInputs& inputs);

} // namespace zorvia::app
