#pragma once

#include <nlohmann/json.hpp>

namespace zorvia::services::store {

// The entries of one store: key to JSON value, the same map type as a JSON object's, so that a
// parsed file moves in without copying. Keys compare byte for byte.
using Entries = nlohmann::json::object_t;

} // namespace zorvia::services::store
