#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvia::web::testing {

// Reads a web-platform-tests data file kept in the repository (wpt/ beside this file), or says
// why it cannot.
std::expected<nlohmann::json, std::string> load_wpt_file(std::string_view file_name);

// A test name made of the case number and the readable part of its input.
std::string case_name(std::size_t index, std::string_view input);

// The reason a case is deliberately not run, or nullopt when it must pass.
std::optional<std::string> skip_reason(std::string_view suite, std::string_view case_key);

} // namespace zorvia::web::testing
