#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvia::core {

// Deepest nesting of arrays and objects a text may have; the outermost one is level 1.
inline constexpr std::size_t json_max_depth = 512;

// Parses one JSON text (RFC 8259) into a value. Same result as nlohmann::json::parse for every
// text nlohmann accepts, except texts nesting arrays/objects deeper than json_max_depth, which
// are refused so that no later recursive walk can overflow the stack, and texts that go on after
// the value with a NUL byte (nlohmann stops reading there; here it is trailing text, refused).
// Like nlohmann, a UTF-8 byte order mark at the very start is skipped.
// A refusal is one English line naming the 0-based byte offset of the fault, e.g.
// "JSON syntax error at byte 17: expected ':' after an object key".
std::expected<nlohmann::json, std::string> parse_json(std::string_view text);
std::expected<nlohmann::ordered_json, std::string> parse_ordered_json(std::string_view text);

} // namespace zorvia::core
