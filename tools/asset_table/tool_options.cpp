/*
 * Turns a command line into a map of options and reports failures in one common form.
 */
#include "asset_table/tool_options.hpp"

#include <iostream>

namespace zorvia::tools {

std::optional<std::map<std::string, std::string>>
read_tool_options(int argc, char** argv, std::initializer_list<std::string_view> required) {
    // argv[0] counts too, so complete pairs make argc odd: two options give 5.
    if (argc % 2 == 0) {
        return std::nullopt;
    }
    std::map<std::string, std::string> options;
    for (int index = 1; index + 1 < argc; index += 2) {
        // A repeated name keeps its last value.
        options[argv[index]] = argv[index + 1];
    }
    for (const auto name : required) {
        if (options[std::string(name)].empty()) {
            return std::nullopt;
        }
    }
    return options;
}

int tool_failure(std::string_view tool, std::string_view message) {
    std::cerr << tool << ": " << message << "\n";
    return 1;
}

} // namespace zorvia::tools
