#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zorvia::tools {

// The "--name value" pairs of a build tool's command line; nullopt when a name has no value or
// a required name is missing or empty. Names not given read as empty strings.
std::optional<std::map<std::string, std::string>>
read_tool_options(int argc, char** argv, std::initializer_list<std::string_view> required);

// Prints "<tool>: <message>" on standard error; returns the tool's failure status.
int tool_failure(std::string_view tool, std::string_view message);

} // namespace zorvia::tools
