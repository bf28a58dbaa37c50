#pragma once

#include <string_view>

// The injected page scripts, compiled in from the .js files of this folder.
namespace zorvia::js {

std::string_view marker();
std::string_view bridge_core();
std::string_view metadata();
std::string_view core();
std::string_view page_api();
std::string_view event_plumbing();
std::string_view window_drag();
std::string_view drag_press();
std::string_view opener_links();

// Sub-objects of the global page API, installed after the core in this order.
std::string_view api_opener();
std::string_view api_sql();
std::string_view api_store();
std::string_view api_updater();

} // namespace zorvia::js
