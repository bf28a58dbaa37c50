#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.hpp"
#include "assets/policy_directives.hpp"
#include "assets/request_handler.hpp"

namespace zorvia::assets::testing {

inline constexpr std::string_view page_policy =
    "default-src 'self' zorvia://localhost 'unsafe-inline' 'unsafe-eval' https://*.quarnelis.com "
    "https://zorvia.quarnelis.com; connect-src 'self' https://*.quarnelis.com "
    "https://zorvia.quarnelis.com;";

// The context the program serves its pages with, over the given table.
ServeContext program_context(const AssetTable& table);

// The one key of the table that starts and ends as given; fails the test otherwise.
std::string only_key(const AssetTable& table, std::string_view prefix, std::string_view suffix);

std::vector<std::string> all_keys(const AssetTable& table);

std::string read_text_file(const std::string& path);

// "'sha256-…'" computed here, independently of the generator.
std::string expected_hash_source(std::string_view content);

// The eight-character name suffix the front-end build should give this content.
std::string expected_name_hash(std::string_view content);

// The value of a header, if the response has it.
std::optional<std::string> header(const Response& response, std::string_view name);

// Directive name to sources, for comparisons where the order of directives is free.
std::map<std::string, std::vector<std::string>> directives_of(std::string_view policy_header);

} // namespace zorvia::assets::testing
