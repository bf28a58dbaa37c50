/*
 * Builds the JSON payload for one changed store entry, in an ordered object so that members keep
 * their insertion order.
 */
#include "services/store/change_event.hpp"

namespace zorvia::services::store {

nlohmann::ordered_json change_payload(std::string_view path,
                                      std::optional<bridge::ResourceId> resource_id,
                                      std::string_view key, const nlohmann::json* value) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["path"] = path;
    payload["resourceId"] =
        resource_id ? nlohmann::ordered_json(*resource_id) : nlohmann::ordered_json(nullptr);
    payload["key"] = key;
    // Stored objects are sorted, and a copy keeps that order.
    payload["value"] =
        value != nullptr ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    // Tells a stored null from a missing key: both give a null "value", but only the stored one
    // "exists".
    payload["exists"] = value != nullptr;
    return payload;
}

} // namespace zorvia::services::store
