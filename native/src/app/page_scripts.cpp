/*
 * Builds the ordered list of scripts to inject into a page, filling markers in the embedded
 * sources with values from the inputs. Each value is first turned into a JavaScript string
 * literal, then put in place of its marker. The order of the push_back calls is the order of the
 * returned list.
 */
#include "app/page_scripts.hpp"

#include <nlohmann/json.hpp>

#include "js/embedded_scripts.hpp"

namespace zorvia::app {
namespace {

// The search resumes behind the inserted value, so a value that contains the marker is not
// expanded again. The marker must not be empty, because an empty one matches at every position and
// the loop would not end.
std::string replace_all(std::string text, std::string_view marker, std::string_view value) {
    for (auto at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size())) {
        text.replace(at, marker.size(), value);
    }
    return text;
}

// The JSON dump adds the surrounding quotes and escapes, so main becomes "main". It throws if the
// text is not valid UTF-8.
std::string js_string(std::string_view text) {
    return nlohmann::json(text).dump();
}

shell::InjectedScript top_frame(std::string source, std::string world = {}) {
    return {.source = std::move(source), .top_frame_only = true, .world = std::move(world)};
}

} // namespace

std::vector<shell::InjectedScript> compose_page_scripts(const PageScriptInputs& inputs) {
    std::vector<shell::InjectedScript> scripts;
    scripts.push_back(top_frame(std::string(js::marker())));
    // The key goes only into this script, the one script here that is given a named world.
    scripts.push_back(top_frame(replace_all(std::string(js::bridge_core()), "__ZORVIA_BRIDGE_KEY__",
                                            js_string(inputs.bridge_key)),
                                std::string(bridge_world)));
    std::string metadata = replace_all(std::string(js::metadata()), "__ZORVIA_WINDOW_LABEL__",
                                       js_string(inputs.window_label));
    scripts.push_back(top_frame(replace_all(std::move(metadata), "__ZORVIA_WEBVIEW_LABEL__",
                                            js_string(inputs.webview_label))));
    scripts.push_back(top_frame(
        replace_all(std::string(js::core()), "__ZORVIA_OS_NAME__", js_string(inputs.os_name))));
    // Services choose for themselves whether a script also runs in subframes; the other scripts
    // are limited to the top frame.
    for (const auto& service : inputs.service_scripts) {
        scripts.push_back(
            {.source = service.source, .top_frame_only = service.top_frame_only, .world = {}});
    }
    scripts.push_back(top_frame(std::string(js::page_api())));
    for (const auto& api : inputs.page_api_scripts) {
        scripts.push_back(top_frame(api));
    }
    return scripts;
}

} // namespace zorvia::app
