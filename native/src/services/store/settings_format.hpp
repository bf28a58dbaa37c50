#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "services/store/entries.hpp"

namespace zorvia::services::store {

// Arrays and objects nested this deep or deeper are refused, the top-level object counting as
// the first level. The reader checks it before the JSON parser sees the text, so that a hostile
// file can never make a deep recursion.
inline constexpr std::size_t max_nesting = 128;

// The settings file bytes: two-space pretty printing, minimal escapes with lower-case \u, numbers
// in their shortest exact form (2.0 stays 2.0), no newline after the final "}". The error is a
// description of what could not be written (invalid UTF-8, a non-finite number, nesting too deep).
std::expected<std::string, std::string> write_settings(const Entries& entries);

// Whether `value`, held in a container at nesting `level` (the top-level object is level 1),
// reaches max_nesting levels. Stops descending at the limit, so it is safe on any input.
bool exceeds_nesting(const nlohmann::json& value, std::size_t level);

// Parses the settings file. Refuses a byte-order mark, a top level other than one object, text
// after it, invalid UTF-8 and nesting of max_nesting levels or more; the later of two equal keys
// wins. The error names the line and column of the fault.
std::expected<Entries, std::string> read_settings(std::string_view bytes);

} // namespace zorvia::services::store
