#pragma once

#include <cstdint>
#include <string>

#include "core/command_result.hpp"

namespace zorvia::bridge {

// The text a page call's promise settles with: {"id":<id>,"ok":true,"value":...} or
// {"id":<id>,"ok":false,"error":"..."}. Invalid UTF-8 in a value is replaced, never refused, so
// that every answer reaches the page.
std::string answer_text(std::uint32_t id, const CommandResult& result);

} // namespace zorvia::bridge
