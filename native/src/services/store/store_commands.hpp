#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command_result.hpp"
#include "services/store/store_catalog.hpp"

namespace zorvia::services::store {

// Runs one of the store's commands with its arguments; nullopt for a command it does not know.
std::optional<CommandResult> run_store_command(StoreCatalog& catalog, const NamedFormats& formats,
                                               std::string_view command,
                                               const nlohmann::json& args);

} // namespace zorvia::services::store
