#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvia::web {

using FormEntries = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded parsing and serialising, as URLSearchParams does them.
FormEntries parse_form_urlencoded(std::string_view input);
std::string serialize_form_urlencoded(const FormEntries& entries);

} // namespace zorvia::web
