#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace zorvia {

// What a command answers: a JSON value, its object members in the order the command wrote them,
// or the exact error text the calling page sees.
using CommandResult = std::expected<nlohmann::ordered_json, std::string>;

inline CommandResult command_error(std::string text) {
    return std::unexpected(std::move(text));
}

} // namespace zorvia
