#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "bridge/webview_port.hpp"

namespace zorvia::bridge {

// Calls the page callback `callback` with `payload`, through the bridge world.
void deliver_to_page(WebviewPort& webview, std::uint32_t callback,
                     const nlohmann::ordered_json& payload);

} // namespace zorvia::bridge
