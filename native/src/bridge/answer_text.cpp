/*
 * Appends the result straight into one JSON string between fixed members; id 7 with a null value
 * gives {"id":7,"ok":true,"value":null}.
 */
#include "bridge/answer_text.hpp"

#include "core/json_write.hpp"

namespace zorvia::bridge {

std::string answer_text(std::uint32_t id, const CommandResult& result) {
    std::string text = R"({"id":)" + std::to_string(id);
    if (result) {
        text += R"(,"ok":true,"value":)";
        core::append_json(text, *result);
    } else {
        text += R"(,"ok":false,"error":)";
        core::append_json(text, nlohmann::json(result.error()));
    }
    text += '}';
    return text;
}

} // namespace zorvia::bridge
