/*
 * Builds the reply as ordered JSON, which keeps members in the order they are assigned here, and
 * writes an absent date or absent notes as null instead of leaving the member out.
 */
#include "services/updater/update_handle.hpp"

namespace zorvia::services::updater {

nlohmann::ordered_json check_reply(bridge::ResourceId rid, const UpdateHandle& handle) {
    nlohmann::ordered_json reply = nlohmann::ordered_json::object();
    reply["rid"] = rid;
    reply["currentVersion"] = handle.current_version;
    reply["version"] = handle.version;
    reply["date"] = handle.date ? nlohmann::ordered_json(handle.date->to_string()) : nullptr;
    reply["body"] = handle.notes ? nlohmann::ordered_json(*handle.notes) : nullptr;
    reply["rawJson"] = handle.raw_json;
    return reply;
}

} // namespace zorvia::services::updater
