#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace zorvia::core {

// Compact JSON text, as nlohmann's dump(-1, ' ', false, error_handler_t::replace) writes it:
// no spaces, non-ASCII written as UTF-8, invalid UTF-8 replaced by U+FFFD exactly as nlohmann
// replaces it, non-finite numbers as null. Finite doubles are written in their shortest form
// that reads back to the same double, with ".0" added to integral ones so that they stay floats.
// Binary values are written as nlohmann writes them: {"bytes":[...],"subtype":n or null}.
void append_json(std::string& out, const nlohmann::json& value);
void append_json(std::string& out, const nlohmann::ordered_json& value);
std::string write_json(const nlohmann::json& value);
std::string write_json(const nlohmann::ordered_json& value);

} // namespace zorvia::core
