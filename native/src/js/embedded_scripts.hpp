#pragma once

#include <string_view>

// The injected page scripts, compiled in from the .js files of this folder.
namespace zorvia::js {

std::string_view marker();
std::string_view bridge_core();
std::string_view metadata();
std::string_view core();
std::string_view page_api();

} // namespace zorvia::js
