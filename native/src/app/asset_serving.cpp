/*
 * Connects the embedded assets to the shell's private scheme: the security settings are gathered
 * into a serve context once, and each request is answered from it and repacked into the shell's
 * response type.
 */
#include "app/asset_serving.hpp"

#include "assets/embedded_table.hpp"
#include "assets/request_handler.hpp"

namespace zorvia::app {

assets::ServeContext make_serve_context(const GeneratedContext& context) {
    const auto& security = context.config.security;
    assets::ServeContext serving;
    // The context keeps a pointer to the shared table, not a copy of the assets.
    serving.table = &assets::embedded_asset_table();
    serving.page_policy = security.page_policy;
    serving.origin = std::string(config::app_origin);
    serving.augmentation = {.script = security.augment_script_policy,
                            .style = security.augment_style_policy};
    for (const auto& [name, value] : security.extra_response_headers) {
        serving.extra_headers.push_back({name, value});
    }
    return serving;
}

shell::SchemeResponse serve_embedded_asset(const assets::ServeContext& serving,
                                           std::string_view url) {
    auto response = assets::handle_asset_request(url, serving);
    shell::SchemeResponse scheme{
        .status = response.status, .headers = {}, .body = std::move(response.body)};
    // The response is a local value, so its body and header texts are moved out rather than
    // copied.
    for (auto& header : response.headers) {
        scheme.headers.emplace_back(std::move(header.name), std::move(header.value));
    }
    return scheme;
}

} // namespace zorvia::app
