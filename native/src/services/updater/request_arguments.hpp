#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_args.hpp"
#include "services/updater/http_exchange.hpp"

namespace zorvia::services::updater {

// What a later pair of an already given name does.
enum class RepeatedHeader { Replaces, IsKept };

// Reads the `headers` argument, a list of [name, value] pairs; absent or null gives an empty
// list. Names must be HTTP tokens ("invalid HTTP header name") and values free of control
// characters but tab ("failed to parse header value").
std::expected<HeaderList, std::string> read_header_argument(const core::CommandArgs& args,
                                                            RepeatedHeader repeated);

// Reads the `timeout` argument in milliseconds; absent or null gives none.
std::expected<std::optional<std::chrono::milliseconds>, std::string>
read_timeout_argument(const core::CommandArgs& args);

// Adds `name: value` to the list, replacing a header of the same name (any case).
void set_header(HeaderList& headers, std::string name, std::string value);

// Whether the list has a header of that name (any case).
bool has_header(const HeaderList& headers, std::string_view name);

} // namespace zorvia::services::updater
