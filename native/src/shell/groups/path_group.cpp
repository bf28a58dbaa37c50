/*
 * Answers path commands by looking the command name up in a fixed table and running a free
 * function that reads its arguments and returns either JSON or an error text. The handlers share
 * one piece of state, the application identifier, which setup stores and handle lends to them
 * through PathCall. Only resolve_directory uses it, so that command cannot answer until setup has
 * succeeded. The other handlers pass text to the lexical functions, and resolve also reads the
 * process's current folder. The answer is sent before handle returns.
 */
#include "shell/groups/path_group.hpp"

#include <array>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "config/app_config.hpp"
#include "core/command_args.hpp"
#include "shell/groups/base_directories.hpp"
#include "shell/groups/lexical_path.hpp"

namespace zorvia::shell::groups {
namespace scripts {
std::string_view path_constants();
}

namespace {

using core::CommandArgs;
using nlohmann::json;

struct PathCall {
    // Both members borrow: args is a local of PathGroup::handle and identifier views the group's
    // string. A handler must not keep a PathCall, or a copy of its members, past its own return.
    const CommandArgs& args;
    std::string_view identifier;
};

using Handler = CommandResult (*)(const PathCall&);

// Reads all or nothing: a single item that is not a string fails the whole list, and no partial
// list is returned. An empty array passes and gives an empty list.
std::expected<std::vector<std::string>, std::string> read_text_list(const CommandArgs& args,
                                                                    std::string_view key) {
    auto value = args.required<json>(key);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (!value->is_array()) {
        return std::unexpected(args.error(key, core::type_mismatch(*value, "a sequence")));
    }
    std::vector<std::string> texts;
    texts.reserve(value->size());
    for (const auto& item : *value) {
        if (!item.is_string()) {
            return std::unexpected(args.error(key, core::type_mismatch(item, "a string")));
        }
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

std::string expected_folder_names() {
    std::string list;
    for (const auto name : base_directory_names()) {
        // An empty list means this is the first name, which gets no comma. Two names A and B come
        // out as "`A`, `B`".
        list += list.empty() ? "`" : ", `";
        list += name;
        list += '`';
    }
    return list;
}

// A page may only reach below a named folder: no absolute path and no ".." segment, so the
// answer always stays inside the folder it asked for.
std::expected<std::string, std::string> checked_subpath(const CommandArgs& args,
                                                        const std::string& subpath) {
    if (lexical::is_absolute(subpath)) {
        return std::unexpected(
            args.error("path", "an absolute path is refused; give a path relative to the folder"));
    }
    std::size_t start = 0;
    // The bound is <= so that the piece after the last slash is also looked at. For "a/.." the
    // pieces are "a" (0 to 1) and ".." (2 to 4). For "a/" the second piece starts at 2, the size,
    // where substr still yields an empty view; then start becomes 3 and the loop ends.
    while (start <= subpath.size()) {
        std::size_t end = subpath.find('/', start);
        if (end == std::string::npos) {
            end = subpath.size();
        }
        // Whole segments are compared, so a name such as "a..b" passes. The test runs on the text
        // as given, before normalize could fold a ".." away.
        if (std::string_view(subpath).substr(start, end - start) == "..") {
            return std::unexpected(args.error("path", "a path with a `..` segment is refused"));
        }
        start = end + 1;
    }
    return lexical::normalize(subpath);
}

// All arguments are checked before the base folder is looked up, so a wrong folder name or a
// refused subpath is reported first. The answer is the folder itself or the folder joined with the
// checked subpath.
CommandResult resolve_directory_command(const PathCall& call) {
    const auto name = call.args.required<std::string>("directory");
    if (!name) {
        return command_error(name.error());
    }
    // Two layers come back: the outer one fails when the argument cannot be read, the inner one is
    // empty when no path was given.
    const auto subpath = call.args.optional<std::string>("path");
    if (!subpath) {
        return command_error(subpath.error());
    }
    const auto directory = base_directory_from_name(*name);
    if (!directory) {
        return command_error(call.args.error("directory", "unknown folder `" + *name +
                                                              "`, expected one of " +
                                                              expected_folder_names()));
    }
    // Stands for the folder itself and stays in place when no subpath was given.
    std::string below = ".";
    if (subpath->has_value()) {
        auto checked = checked_subpath(call.args, **subpath);
        if (!checked) {
            return command_error(checked.error());
        }
        below = std::move(*checked);
    }
    // The identifier is empty until setup has stored one, and a setup that failed leaves it so.
    if (call.identifier.empty()) {
        return command_error("The path group is not set up");
    }
    auto folder = resolve_base_directory(*directory, call.identifier);
    if (!folder) {
        return command_error(folder.error());
    }
    // Nothing lies below the folder in these two spellings, so it is returned without a trailing
    // "/.".
    if (below == "." || below == "./") {
        return json(std::move(*folder));
    }
    // A root folder already ends in a slash: "/" and "a" must give "/a", not "//a". Other folders
    // get the separator, as in "/x" and "a/b" giving "/x/a/b".
    return json(*folder == "/" ? "/" + below : *folder + "/" + below);
}

CommandResult basename_command(const PathCall& call) {
    const auto path = call.args.required<std::string>("path");
    if (!path) {
        return command_error(path.error());
    }
    const auto ext = call.args.optional<std::string>("ext");
    if (!ext) {
        return command_error(ext.error());
    }
    // Without ext an empty suffix is passed on.
    return json(lexical::basename(*path, ext->value_or("")));
}

CommandResult dirname_command(const PathCall& call) {
    const auto path = call.args.required<std::string>("path");
    if (!path) {
        return command_error(path.error());
    }
    return json(lexical::dirname(*path));
}

CommandResult extname_command(const PathCall& call) {
    const auto path = call.args.required<std::string>("path");
    if (!path) {
        return command_error(path.error());
    }
    // A path without an extension is answered as an error, not as an empty string, so callers have
    // to expect a failure here.
    auto extension = lexical::extname(*path);
    if (!extension) {
        return command_error("Path has no extension: " + *path);
    }
    return json(std::move(*extension));
}

CommandResult join_command(const PathCall& call) {
    const auto parts = read_text_list(call.args, "paths");
    if (!parts) {
        return command_error(parts.error());
    }
    return json(lexical::join(*parts));
}

CommandResult normalize_command(const PathCall& call) {
    const auto path = call.args.required<std::string>("path");
    if (!path) {
        return command_error(path.error());
    }
    return json(lexical::normalize(*path));
}

CommandResult resolve_command(const PathCall& call) {
    const auto parts = read_text_list(call.args, "paths");
    if (!parts) {
        return command_error(parts.error());
    }
    // The error_code overload reports a failure instead of throwing. The current folder is read on
    // each call and before the parts are looked at, so a failure here fails the command even when
    // the parts are absolute.
    std::error_code error;
    const auto current = std::filesystem::current_path(error);
    if (error) {
        return command_error("Unable to determine the current folder: " + error.message());
    }
    return json(lexical::resolve(*parts, current.string()));
}

CommandResult is_absolute_command(const PathCall& call) {
    const auto path = call.args.required<std::string>("path");
    if (!path) {
        return command_error(path.error());
    }
    return json(lexical::is_absolute(*path));
}

// The size must match the number of entries. Too many entries do not compile, but too large a size
// does, and leaves a pair with an empty name and a null handler that handle could then call.
constexpr std::array<std::pair<std::string_view, Handler>, 8> commands = {{
    {"resolve_directory", resolve_directory_command},
    {"basename", basename_command},
    {"dirname", dirname_command},
    {"extname", extname_command},
    {"join", join_command},
    {"normalize", normalize_command},
    {"resolve", resolve_command},
    {"is_absolute", is_absolute_command},
}};

class PathGroup final : public bridge::Service {
public:
    std::string_view name() const override { return "path"; }

    std::expected<void, std::string> setup(const json* /*settings*/,
                                           bridge::ServiceHost& host) override {
        // Copied into the group because handlers later view this string through PathCall.
        identifier_ = host.config().identity.identifier;
        if (identifier_.empty()) {
            return std::unexpected("the path group needs the application identifier");
        }
        return {};
    }

    std::optional<bridge::PageScript> page_script() const override {
        return bridge::PageScript{.source = std::string(scripts::path_constants()),
                                  .top_frame_only = true};
    }

    // An unknown command returns false with the responder unused; a known one is answered exactly
    // once, whether its handler succeeded or failed.
    bool handle(bridge::Invocation& call) override {
        for (const auto& [command, handler] : commands) {
            if (command == call.command) {
                const CommandArgs args(call.command, call.args);
                call.responder.respond(handler(PathCall{.args = args, .identifier = identifier_}));
                return true;
            }
        }
        return false;
    }

private:
    // Written once in setup, before any call arrives; read-only afterwards.
    std::string identifier_;
};

} // namespace

std::unique_ptr<bridge::Service> make_path_group() {
    return std::make_unique<PathGroup>();
}

} // namespace zorvia::shell::groups
