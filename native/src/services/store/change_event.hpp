#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/resource_table.hpp"

namespace zorvia::services::store {

inline constexpr std::string_view change_event_name = "store://change";

// The change event's payload, members in the order pages rely on: "path", "resourceId" (null
// when the path is not registered), "key", "value" (null when the key is gone), "exists".
nlohmann::ordered_json change_payload(std::string_view path,
                                      std::optional<bridge::ResourceId> resource_id,
                                      std::string_view key, const nlohmann::json* value);

} // namespace zorvia::services::store
