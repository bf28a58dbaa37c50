#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "core/command_args.hpp"
#include "services/store/store_format.hpp"

namespace zorvia::services::store {

inline constexpr std::chrono::milliseconds default_auto_save_delay{100};

// The "options" argument of "load", applied to the standard description of a store.
struct OpenOptions {
    std::optional<Entries> defaults;
    std::optional<std::chrono::milliseconds> auto_save_delay = default_auto_save_delay;
    StoreFormat format = json_format();
    bool create_new = false;
    bool override_defaults = false;
};

// Reads "options" from the call's arguments. Every member is checked for its JSON type first; a
// wrong one fails the whole call with the invalid-args error for "options". Then the named
// formats are looked up: "Serialize Function \"x\" not found", "Deserialize Function ...".
std::expected<OpenOptions, std::string> read_open_options(const core::CommandArgs& args,
                                                          const NamedFormats& formats);

} // namespace zorvia::services::store
