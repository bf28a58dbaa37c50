#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_args.hpp"

namespace zorvia::shell::groups {

// Reads a byte argument: pages pass a JSON array of integers from 0 to 255 (for example
// `Array.from(uint8Array)`). Anything else gives the invalid-args text for `key`.
std::expected<std::vector<std::uint8_t>, std::string>
required_byte_array(const core::CommandArgs& args, std::string_view key);

} // namespace zorvia::shell::groups
