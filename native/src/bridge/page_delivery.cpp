#include "bridge/page_delivery.hpp"

#include "core/json_write.hpp"

namespace zorvia::bridge {

void deliver_to_page(WebviewPort& webview, std::uint32_t callback,
                     const nlohmann::ordered_json& payload) {
    const nlohmann::ordered_json message = {{"callback", callback}, {"payload", payload}};
    // The message travels as a JS string literal holding JSON text; the bridge world hands the
    // text to the page, which parses it. Nothing of it is ever evaluated as code.
    const std::string text = core::write_json(message);
    // ASCII-only, so that the script text itself never carries bytes the engine might misread.
    const std::string literal =
        nlohmann::ordered_json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    webview.run_in_bridge_world("window.__zorviaDeliver(" + literal + ");");
}

} // namespace zorvia::bridge
