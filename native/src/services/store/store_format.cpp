/*
 * Supplies the settings writer and reader as a StoreFormat, wrapped in two lambdas that hold no
 * state.
 */
#include "services/store/store_format.hpp"

#include "services/store/settings_format.hpp"

namespace zorvia::services::store {

StoreFormat json_format() {
    return {.serialize = [](const Entries& entries) { return write_settings(entries); },
            .deserialize = [](std::string_view bytes) { return read_settings(bytes); }};
}

} // namespace zorvia::services::store
