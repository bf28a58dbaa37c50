#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "services/store/entries.hpp"

namespace zorvia::services::store {

using Serializer = std::function<std::expected<std::string, std::string>(const Entries&)>;
using Deserializer = std::function<std::expected<Entries, std::string>(std::string_view)>;

// The pair of functions that turn a store's entries into file bytes and back.
struct StoreFormat {
    Serializer serialize;
    Deserializer deserialize;
};

// The settings file format.
StoreFormat json_format();

// Alternative writers and readers that open options may name. This program registers none, but
// a page that names one must still get the "not found" answer.
struct NamedFormats {
    std::map<std::string, Serializer, std::less<>> serializers;
    std::map<std::string, Deserializer, std::less<>> deserializers;
};

} // namespace zorvia::services::store
