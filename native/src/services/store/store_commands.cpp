/*
 * Runs store commands that arrive as a name with JSON arguments. The name is looked up in a table,
 * and its handler reads the arguments, reaches a store through the catalog and returns a JSON
 * answer or an error. Each handler stops at the first bad argument, before a store is opened or
 * changed. Two helper templates carry the shared steps of commands that need just a store id, or
 * an id and a key; commands with nothing to report answer null.
 */
#include "services/store/store_commands.hpp"

#include <array>
#include <utility>

#include "core/command_args.hpp"
#include "services/store/settings_format.hpp"

namespace zorvia::services::store {
namespace {

// Holds references only, so it must not outlive the call it was made for; handlers use it and
// return without keeping it.
struct CommandInput {
    StoreCatalog& catalog;
    const NamedFormats& formats;
    const core::CommandArgs& args;
};

using Handler = CommandResult (*)(const CommandInput&);

// Reads "rid" and finds its store; every command but "load" and "get_store" starts here.
std::expected<std::shared_ptr<Store>, std::string> target_store(const CommandInput& input) {
    auto rid = input.args.required<std::uint32_t>("rid");
    if (!rid) {
        return std::unexpected(rid.error());
    }
    return input.catalog.get(*rid);
}

// The store is held by a shared pointer until `action` returns, so closing it from another thread
// meanwhile cannot destroy it under the action.
template <typename Action>
CommandResult with_store(const CommandInput& input, Action action) {
    auto store = target_store(input);
    if (!store) {
        return command_error(store.error());
    }
    return action(**store);
}

// Both arguments are read before the lookup, so a bad key is reported even when the id is unknown
// too.
template <typename Action>
CommandResult with_store_and_key(const CommandInput& input, Action action) {
    auto rid = input.args.required<std::uint32_t>("rid");
    if (!rid) {
        return command_error(rid.error());
    }
    auto key = input.args.required<std::string>("key");
    if (!key) {
        return command_error(key.error());
    }
    auto store = input.catalog.get(*rid);
    if (!store) {
        return command_error(store.error());
    }
    return action(**store, *key);
}

CommandResult load(const CommandInput& input) {
    auto path = input.args.required<std::string>("path");
    if (!path) {
        return command_error(path.error());
    }
    // Options are checked in full before the catalog is asked, so a wrong one opens no store and
    // reads no settings file.
    auto options = read_open_options(input.args, input.formats);
    if (!options) {
        return command_error(options.error());
    }
    auto rid = input.catalog.open(*path, std::move(*options));
    if (!rid) {
        return command_error(rid.error());
    }
    return *rid;
}

CommandResult get_store(const CommandInput& input) {
    auto path = input.args.required<std::string>("path");
    if (!path) {
        return command_error(path.error());
    }
    auto rid = input.catalog.find(*path);
    if (!rid) {
        return command_error(rid.error());
    }
    // The outer level of `rid` is success or error, the inner one is open or not. A path with no
    // open store is therefore answered with null, not an error. Both branches are wrapped as JSON
    // because the conditional needs one common type.
    return *rid ? nlohmann::json(**rid) : nlohmann::json(nullptr);
}

CommandResult set(const CommandInput& input) {
    auto rid = input.args.required<std::uint32_t>("rid");
    if (!rid) {
        return command_error(rid.error());
    }
    auto key = input.args.required<std::string>("key");
    if (!key) {
        return command_error(key.error());
    }
    auto value = input.args.required<nlohmann::json>("value");
    if (!value) {
        return command_error(value.error());
    }
    // A value the settings file could not hold would make every later write fail.
    if (exceeds_nesting(*value, 1)) {
        // Level 1 is the top-level object that will hold the value. 126 arrays inside one another
        // pass, as the innermost is level 127; one more reaches 128 and is refused before the
        // store is touched.
        return command_error(input.args.error(
            "value", "arrays and objects nested " + std::to_string(max_nesting) +
                         " levels deep or more cannot be kept in a settings file"));
    }
    auto store = input.catalog.get(*rid);
    if (!store) {
        return command_error(store.error());
    }
    (*store)->set(*key, std::move(*value));
    return nullptr;
}

CommandResult get(const CommandInput& input) {
    return with_store_and_key(input, [](Store& store, const std::string& key) -> CommandResult {
        auto [value, present] = store.get(key);
        // A pair instead of the bare value, so the caller can tell a stored null, [null, true],
        // from a missing key, [null, false]. `value` is the store's copy, so moving from it
        // changes no entry.
        return nlohmann::json::array({std::move(value), present});
    });
}

CommandResult has(const CommandInput& input) {
    return with_store_and_key(input, [](Store& store, const std::string& key) -> CommandResult {
        return store.has(key);
    });
}

CommandResult remove(const CommandInput& input) {
    return with_store_and_key(input, [](Store& store, const std::string& key) -> CommandResult {
        // Answers whether the key existed; for a missing one the store sends no event and starts
        // no auto-save.
        return store.remove(key);
    });
}

CommandResult clear(const CommandInput& input) {
    return with_store(input, [](Store& store) -> CommandResult {
        store.clear();
        return nullptr;
    });
}

CommandResult reset(const CommandInput& input) {
    return with_store(input, [](Store& store) -> CommandResult {
        // For a store opened without defaults this does the same as "clear".
        store.reset();
        return nullptr;
    });
}

CommandResult keys(const CommandInput& input) {
    return with_store(input, [](Store& store) -> CommandResult { return store.keys(); });
}

CommandResult values(const CommandInput& input) {
    return with_store(input, [](Store& store) -> CommandResult { return store.values(); });
}

CommandResult entries(const CommandInput& input) {
    return with_store(input, [](Store& store) -> CommandResult { return store.entries(); });
}

CommandResult length(const CommandInput& input) {
    return with_store(input, [](Store& store) -> CommandResult { return store.length(); });
}

CommandResult reload(const CommandInput& input) {
    auto rid = input.args.required<std::uint32_t>("rid");
    if (!rid) {
        return command_error(rid.error());
    }
    // Two levels again: the outer one fails when the argument is unusable, the inner one is empty
    // when it is absent. Absent counts as false, so the file is merged over the current entries.
    auto ignore_defaults = input.args.optional<bool>("ignoreDefaults");
    if (!ignore_defaults) {
        return command_error(ignore_defaults.error());
    }
    auto store = input.catalog.get(*rid);
    if (!store) {
        return command_error(store.error());
    }
    if (auto reloaded = (*store)->reload(ignore_defaults->value_or(false)); !reloaded) {
        return command_error(reloaded.error());
    }
    return nullptr;
}

CommandResult save(const CommandInput& input) {
    // The stated return type lets both an error and a plain null leave the same lambda.
    return with_store(input, [](Store& store) -> CommandResult {
        if (auto saved = store.save(); !saved) {
            return command_error(saved.error());
        }
        return nullptr;
    });
}

// "delete" is served by `remove` because delete is a C++ keyword. The size must grow with each new
// row: too small a number does not compile, while too large a one adds rows with an empty name and
// a null handler. Order does not matter, as the lookup tries the rows one by one.
constexpr std::array<std::pair<std::string_view, Handler>, 14> commands{{
    {"clear", clear},
    {"delete", remove},
    {"entries", entries},
    {"get", get},
    {"get_store", get_store},
    {"has", has},
    {"keys", keys},
    {"length", length},
    {"load", load},
    {"reload", reload},
    {"reset", reset},
    {"save", save},
    {"set", set},
    {"values", values},
}};

} // namespace

// An empty optional means that no command has this name, which keeps it apart from a known command
// that failed: that one returns a result holding the error.
std::optional<CommandResult> run_store_command(StoreCatalog& catalog, const NamedFormats& formats,
                                               std::string_view command,
                                               const nlohmann::json& args) {
    for (const auto& [name, handler] : commands) {
        if (name == command) {
            // Lives on this stack frame until the handler has returned, which the reference in
            // CommandInput relies on.
            const core::CommandArgs reader(command, args);
            return handler(CommandInput{.catalog = catalog, .formats = formats, .args = reader});
        }
    }
    return std::nullopt;
}

} // namespace zorvia::services::store
