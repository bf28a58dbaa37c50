/*
 * Serves the page's menu commands and keeps track of which menus act as menu bars. A call enters
 * through handle(), which looks up the command, wraps the invocation in a MenuCall and sends back
 * the handler's answer. Handlers first resolve the node they act on, then check the remaining
 * arguments, and only then touch the model or the presenter, so a bad argument leaves both
 * unchanged. Picks travel the other way, from the presenter through pick() to the page or to a
 * predefined action. setup() has to run first, because commands and picks both need the host it
 * stores.
 */
#include "shell/groups/menu_group.hpp"

#include <unordered_map>
#include <utility>

#include "config/app_config.hpp"
#include "core/command_args.hpp"
#include "core/command_result.hpp"
#include "shell/groups/accelerator.hpp"
#include "shell/groups/menu_activation.hpp"
#include "shell/groups/menu_arguments.hpp"

namespace zorvia::shell::groups {

// One call as the command handlers see it.
struct MenuCall {
    // The references below borrow from the invocation that handle() was given, so a MenuCall must
    // not be kept beyond that call.
    core::CommandArgs args;
    bridge::Invocation& call;
    bridge::ResourceTable& table;
};

namespace {

using core::CommandArgs;
using nlohmann::json;
using nlohmann::ordered_json;
using NodePtr = std::shared_ptr<MenuNode>;

// The node a command acts on: `rid`, and `kind` when the page gives it.
std::expected<NodePtr, std::string> target_of(const MenuCall& menu_call) {
    // An absent rid is reported here, before the value is used, since find() gives null for a key
    // that is not there.
    const json* rid = menu_call.args.find("rid");
    if (rid == nullptr) {
        return std::unexpected(
            menu_call.args.error("rid", "command " + std::string(menu_call.args.command()) +
                                            " missing required key rid"));
    }
    // A null kind counts as no kind at all, so the bare rid is resolved without a statement about
    // what it should be.
    const json* kind = menu_call.args.find("kind");
    if (kind == nullptr || kind->is_null()) {
        return resolve_menu_ref(*rid, menu_call.table, menu_call.args, "rid");
    }
    if (!kind->is_string()) {
        return std::unexpected(
            menu_call.args.error("kind", core::type_mismatch(*kind, "a string")));
    }
    // With a kind, the two values are packed into one array: rid 7 and kind "Check" become [7,
    // "Check"]. The bare number and this pair thus go through the same resolver, and errors name
    // "rid" in both cases.
    return resolve_menu_ref(json::array({*rid, *kind}), menu_call.table, menu_call.args, "rid");
}

// Resolves the target and then accepts it if its kind is one of `kinds`. `what` is the first half
// of the refusal: for a plain item with rid 7, menu_target() answers "Only a Menu or a Submenu
// holds items and can be shown; the resource 7 is a MenuItem."
std::expected<NodePtr, std::string> target_of_kind(const MenuCall& menu_call,
                                                   std::initializer_list<MenuKind> kinds,
                                                   std::string_view what) {
    auto node = target_of(menu_call);
    if (!node) {
        return node;
    }
    for (const auto kind : kinds) {
        if ((*node)->kind() == kind) {
            return node;
        }
    }
    // value_or(0) keeps the message printable for a node that has no rid; dereferencing the empty
    // optional would be undefined.
    return std::unexpected(std::string(what) + "; the resource " +
                           std::to_string((*node)->rid().value_or(0)) + " is a " +
                           std::string(menu_kind_name((*node)->kind())) + ".");
}

// The guard for commands that work on a list of items or show a menu; each of them calls it before
// it looks at the node's items.
std::expected<NodePtr, std::string> menu_target(const MenuCall& menu_call) {
    return target_of_kind(menu_call, {MenuKind::Menu, MenuKind::Submenu},
                          "Only a Menu or a Submenu holds items and can be shown");
}

// Turns a missing node into JSON null, which is how commands say that no item was removed or that
// no menu was set before.
ordered_json ref_or_null(const NodePtr& node) {
    return node ? menu_ref_answer(*node) : ordered_json(nullptr);
}

// Reads the position as an unsigned number and leaves the upper bound to the model, since only the
// menu knows how many items it holds.
std::expected<std::size_t, std::string> position_of(const MenuCall& menu_call) {
    auto position = menu_call.args.required<std::uint64_t>("position");
    if (!position) {
        return std::unexpected(position.error());
    }
    return static_cast<std::size_t>(*position);
}

// Falls back to the label of the calling web view when no window is given. It dereferences
// call.webview, so it relies on handle() having turned away calls without one.
std::expected<std::string, std::string> window_of(const MenuCall& menu_call) {
    auto window = menu_call.args.optional<std::string>("window");
    if (!window) {
        return std::unexpected(window.error());
    }
    return window->value_or(std::string(menu_call.call.webview->window_label()));
}

// There are three outcomes: an error for a malformed point, an empty optional when "at" is absent
// or null, and a point otherwise. The empty optional is a success and tells the presenter to use
// the pointer's position.
std::expected<std::optional<MenuPoint>, std::string> point_of(const MenuCall& menu_call) {
    const json* at = menu_call.args.find("at");
    if (at == nullptr || at->is_null()) {
        return std::nullopt;
    }
    constexpr std::string_view shape = "expected {x, y} in CSS pixels of the web view";
    if (!at->is_object()) {
        return std::unexpected(menu_call.args.error("at", shape));
    }
    // The nested object gets its own argument reader. Errors for x or y are replaced by one
    // message about the whole shape, so {"x": 4} is answered with the expected {x, y} form.
    const CommandArgs point(menu_call.args.command(), *at);
    auto x = point.required<double>("x");
    auto y = point.required<double>("y");
    if (!x || !y) {
        return std::unexpected(menu_call.args.error("at", shape));
    }
    return MenuPoint{.x = *x, .y = *y};
}

// The application, edit and window menus every platform build offers.
json default_menu_options(const bridge::ServiceHost& host) {
    // Describes the menu as the same kind of options a page could send, so build() handles both
    // alike. The package name serves as the first submenu's title and as the name in the About
    // item.
    const std::string& name = host.package().name;
    const auto predefined = [](std::string_view item) {
        return json{{"kind", "Predefined"}, {"item", item}};
    };
    const auto submenu = [](std::string_view text, json items) {
        return json{{"kind", "Submenu"}, {"text", text}, {"items", std::move(items)}};
    };
    json about = {
        {"kind", "Predefined"},
        {"item", {{"About", {{"name", name}, {"version", host.package().version.to_string()}}}}}};
    // nlohmann::json reads a brace list as an object when each element is a pair starting with a
    // string, and as an array otherwise. The lists of items hold objects, so they become arrays
    // and keep the order written here.
    return json{{"items",
                 {submenu(name, {std::move(about), predefined("Separator"), predefined("Quit")}),
                  submenu("Edit", {predefined("Undo"), predefined("Redo"), predefined("Separator"),
                                   predefined("Cut"), predefined("Copy"), predefined("Paste"),
                                   predefined("SelectAll")}),
                  submenu("Window", {predefined("Minimize"), predefined("Maximize"),
                                     predefined("Fullscreen"), predefined("CloseWindow")})}}};
}

} // namespace

MenuGroup::MenuGroup(std::unique_ptr<MenuPresenter> presenter) : presenter_(std::move(presenter)) {}

std::expected<void, std::string> MenuGroup::setup(const json* /*settings*/,
                                                  bridge::ServiceHost& host) {
    // The host is kept as a plain pointer without ownership, so it has to outlive its use by
    // commands and picks.
    host_ = &host;
    // The handler captures this, so the group must stay at the same address for as long as the
    // presenter may call it. The group owns the presenter.
    presenter_->set_pick_handler(
        [this](MenuNode& item, std::string_view window) { pick(item, window); });
    return {};
}

// Reacts to Exit alone. Window menus go first, each falling back to the application's menu bar,
// and then that one is removed too.
void MenuGroup::on_event(bridge::AppEvent event) {
    if (event != bridge::AppEvent::Exit) {
        return;
    }
    // Results are ignored so that one window's failure does not stop the others from being
    // cleared. The map is emptied after the loop, because erasing during it would invalidate the
    // iteration.
    for (const auto& [window, menu] : window_menus_) {
        (void)menu;
        (void)presenter_->set_window_menu(nullptr, window);
    }
    window_menus_.clear();
    app_menu_.reset();
    presenter_->set_app_menu(nullptr);
}

// Sorts a pick into three routes: ordinary items are activated through the host, About opens its
// dialog, and other predefined items run in the presenter. Disabled items and separators do
// nothing, nor does a pick that arrives before setup().
void MenuGroup::pick(MenuNode& item, std::string_view window) {
    if (host_ == nullptr || !item.enabled()) {
        return;
    }
    const auto predefined = item.predefined();
    if (!predefined) {
        activate_menu_item(item, *host_);
    } else if (*predefined == PredefinedKind::About) {
        // This is a copy, so filling in the package name below changes what is shown and not the
        // metadata stored in the item.
        AboutMetadata about = item.about().value_or(AboutMetadata{});
        if (!about.name) {
            about.name = host_->package().name;
        }
        presenter_->show_about(about, window);
    } else if (*predefined != PredefinedKind::Separator) {
        presenter_->run_predefined(*predefined, window);
    }
}

// Returns false without answering when the command is unknown, and otherwise answers once and
// returns true. The lookup comes before the web view check, so an unknown command gives false even
// when the call has no web view.
bool MenuGroup::handle(bridge::Invocation& call) {
    using Handler = CommandResult (MenuGroup::*)(const MenuCall&);
    // Built on the first call and reused after that. The string_view keys point at literals, which
    // live as long as the program. A new command needs an entry here as well as a member function
    // with this signature.
    static const std::unordered_map<std::string_view, Handler> handlers = {
        {"new", &MenuGroup::create},
        {"create_default", &MenuGroup::create_default},
        {"append", &MenuGroup::append},
        {"prepend", &MenuGroup::prepend},
        {"insert", &MenuGroup::insert},
        {"remove", &MenuGroup::remove},
        {"remove_at", &MenuGroup::remove_at},
        {"items", &MenuGroup::items},
        {"get", &MenuGroup::get},
        {"text", &MenuGroup::text},
        {"set_text", &MenuGroup::set_text},
        {"is_enabled", &MenuGroup::is_enabled},
        {"set_enabled", &MenuGroup::set_enabled},
        {"is_checked", &MenuGroup::is_checked},
        {"set_checked", &MenuGroup::set_checked},
        {"set_accelerator", &MenuGroup::set_accelerator},
        {"set_icon", &MenuGroup::set_icon},
        {"popup", &MenuGroup::popup},
        {"set_as_app_menu", &MenuGroup::set_as_app_menu},
        {"set_as_window_menu", &MenuGroup::set_as_window_menu},
        {"set_as_windows_menu_for_nsapp", &MenuGroup::macos_only},
        {"set_as_help_menu_for_nsapp", &MenuGroup::macos_only},
    };
    const auto handler = handlers.find(call.command);
    if (handler == handlers.end()) {
        return false;
    }
    // Later code dereferences both the web view and the host without checking again, so this test
    // has to stay ahead of building the MenuCall.
    if (!call.webview || host_ == nullptr) {
        call.responder.respond(
            command_error("menus belong to a web view; this call came from none"));
        return true;
    }
    const MenuCall menu_call{.args = CommandArgs(call.command, call.args),
                             .call = call,
                             .table = call.webview->resources()};
    call.responder.respond((this->*handler->second)(menu_call));
    return true;
}

CommandResult MenuGroup::create(const MenuCall& menu_call) {
    auto kind_name = menu_call.args.required<std::string>("kind");
    if (!kind_name) {
        return command_error(kind_name.error());
    }
    // The text is matched exactly against the names pages use, so "MenuItem" is accepted while
    // "menuitem" or "Normal" is refused.
    const auto kind = parse_menu_kind(*kind_name);
    if (!kind) {
        return command_error(menu_call.args.error(
            "kind", "unknown kind \"" + *kind_name +
                        "\"; expected Menu, Submenu, MenuItem, Check, Icon or Predefined"));
    }
    const json* options = menu_call.args.find("options");
    // Missing options are passed on as JSON null, leaving the builder to decide what the kind
    // requires. The conditional makes a temporary that lives until build() returns.
    return build(menu_call, *kind, options != nullptr ? *options : json(nullptr));
}

CommandResult MenuGroup::create_default(const MenuCall& menu_call) {
    // Dereferencing host_ relies on the check in handle().
    return build(menu_call, MenuKind::Menu, default_menu_options(*host_));
}

// Builds the node from its options, commits the builder, and answers with the pair [rid, id].
// Passing changes_ puts the new nodes into the model shared by this group, so one observer hears
// of changes to any of them.
CommandResult MenuGroup::build(const MenuCall& menu_call, MenuKind kind, const json& options) {
    MenuBuilder builder(menu_call.args, menu_call.table, changes_);
    auto node = builder.build(kind, options);
    if (!node) {
        return command_error(node.error());
    }
    if (auto committed = builder.commit(); !committed) {
        return command_error(committed.error());
    }
    // The rid is an optional that is dereferenced here, so it may be read only once the commit has
    // succeeded.
    return ordered_json::array({*(*node)->rid(), (*node)->id()});
}

// Shared by append, prepend and insert. An empty `position` means the end of the menu; a given one
// is checked by the model against the number of items.
CommandResult MenuGroup::add_items(const MenuCall& menu_call, std::optional<std::size_t> position) {
    auto menu = menu_target(menu_call);
    if (!menu) {
        return command_error(menu.error());
    }
    const json* items_value = menu_call.args.find("items");
    if (items_value == nullptr) {
        return command_error(
            menu_call.args.error("items", "command " + std::string(menu_call.args.command()) +
                                              " missing required key items"));
    }
    // The builder turns the "items" value into nodes before the menu is touched, so a malformed
    // entry leaves the menu as it was.
    MenuBuilder builder(menu_call.args, menu_call.table, changes_);
    auto items = builder.items(*items_value, "items");
    if (!items) {
        return command_error(items.error());
    }
    // The end is worked out at this moment: a menu with 3 items gets position 3. If the model
    // refuses the insertion, the function returns before the commit.
    auto added = (*menu)->insert(position.value_or((*menu)->items().size()), *items);
    if (!added) {
        return command_error(added.error());
    }
    if (auto committed = builder.commit(); !committed) {
        return command_error(committed.error());
    }
    return ordered_json(nullptr);
}

CommandResult MenuGroup::append(const MenuCall& menu_call) {
    return add_items(menu_call, std::nullopt);
}

CommandResult MenuGroup::prepend(const MenuCall& menu_call) {
    return add_items(menu_call, 0);
}

CommandResult MenuGroup::insert(const MenuCall& menu_call) {
    // The position is read before the menu is resolved, so a call with both wrong reports the
    // position.
    auto position = position_of(menu_call);
    if (!position) {
        return command_error(position.error());
    }
    return add_items(menu_call, *position);
}

CommandResult MenuGroup::remove(const MenuCall& menu_call) {
    auto menu = menu_target(menu_call);
    if (!menu) {
        return command_error(menu.error());
    }
    const json* ref = menu_call.args.find("item");
    if (ref == nullptr) {
        return command_error(
            menu_call.args.error("item", "command remove missing required key item"));
    }
    // The item is resolved to its node, and the model then compares nodes by address, so an item
    // that sits in some other menu is refused even if its id matches.
    auto item = resolve_menu_ref(*ref, menu_call.table, menu_call.args, "item");
    if (!item) {
        return command_error(item.error());
    }
    if (auto removed = (*menu)->remove(**item); !removed) {
        return command_error(removed.error());
    }
    return ordered_json(nullptr);
}

CommandResult MenuGroup::remove_at(const MenuCall& menu_call) {
    auto menu = menu_target(menu_call);
    if (!menu) {
        return command_error(menu.error());
    }
    auto position = position_of(menu_call);
    if (!position) {
        return command_error(position.error());
    }
    // A position past the end is not an error here: removing at 3 from a menu of 3 items answers
    // null and changes nothing.
    return ref_or_null((*menu)->remove_at(*position));
}

// Lists the direct items in menu order; the contents of a submenu need another call with that
// submenu's rid.
CommandResult MenuGroup::items(const MenuCall& menu_call) {
    auto menu = menu_target(menu_call);
    if (!menu) {
        return command_error(menu.error());
    }
    auto answer = ordered_json::array();
    for (const auto& item : (*menu)->items()) {
        answer.push_back(menu_ref_answer(*item));
    }
    return answer;
}

CommandResult MenuGroup::get(const MenuCall& menu_call) {
    auto menu = menu_target(menu_call);
    if (!menu) {
        return command_error(menu.error());
    }
    auto id = menu_call.args.required<std::string>("id");
    if (!id) {
        return command_error(id.error());
    }
    // The search starts at the items, so the menu's own id does not match. Each item is searched
    // along with everything below it before the next one, and the first match wins. No match
    // answers null, not an error.
    for (const auto& item : (*menu)->items()) {
        if (auto found = item->find(*id)) {
            return menu_ref_answer(*found);
        }
    }
    return ordered_json(nullptr);
}

// Accepts a node of any kind, including menus, so the target is resolved without a kind check.
CommandResult MenuGroup::text(const MenuCall& menu_call) {
    auto node = target_of(menu_call);
    return node ? CommandResult(ordered_json((*node)->text())) : command_error(node.error());
}

CommandResult MenuGroup::set_text(const MenuCall& menu_call) {
    auto node = target_of(menu_call);
    if (!node) {
        return command_error(node.error());
    }
    // The argument is checked before the setter runs, because the setter notifies observers at
    // once.
    auto text = menu_call.args.required<std::string>("text");
    if (!text) {
        return command_error(text.error());
    }
    (*node)->set_text(std::move(*text));
    return ordered_json(nullptr);
}

CommandResult MenuGroup::is_enabled(const MenuCall& menu_call) {
    auto node = target_of(menu_call);
    return node ? CommandResult(ordered_json((*node)->enabled())) : command_error(node.error());
}

CommandResult MenuGroup::set_enabled(const MenuCall& menu_call) {
    auto node = target_of(menu_call);
    if (!node) {
        return command_error(node.error());
    }
    auto enabled = menu_call.args.required<bool>("enabled");
    if (!enabled) {
        return command_error(enabled.error());
    }
    (*node)->set_enabled(*enabled);
    return ordered_json(nullptr);
}

namespace {
// Shared by the getter and the setter so that both refuse other kinds with the same words.
constexpr std::string_view check_only = "Only Check items have a checked state";
}

CommandResult MenuGroup::is_checked(const MenuCall& menu_call) {
    auto node = target_of_kind(menu_call, {MenuKind::Check}, check_only);
    return node ? CommandResult(ordered_json((*node)->checked())) : command_error(node.error());
}

CommandResult MenuGroup::set_checked(const MenuCall& menu_call) {
    auto node = target_of_kind(menu_call, {MenuKind::Check}, check_only);
    if (!node) {
        return command_error(node.error());
    }
    auto checked = menu_call.args.required<bool>("checked");
    if (!checked) {
        return command_error(checked.error());
    }
    (*node)->set_checked(*checked);
    return ordered_json(nullptr);
}

// Menus and submenus are refused. The accelerator is parsed only to validate it; the node stores
// the page's own text.
CommandResult MenuGroup::set_accelerator(const MenuCall& menu_call) {
    auto node = target_of_kind(
        menu_call, {MenuKind::Normal, MenuKind::Check, MenuKind::Icon, MenuKind::Predefined},
        "Only menu items have an accelerator");
    if (!node) {
        return command_error(node.error());
    }
    // The key must be present even though its value may be empty. Without this check a forgotten
    // key would look like a request to clear the accelerator.
    if (menu_call.args.find("accelerator") == nullptr) {
        return command_error(menu_call.args.error(
            "accelerator", "command set_accelerator missing required key accelerator"));
    }
    auto accelerator = menu_call.args.optional<std::string>("accelerator");
    if (!accelerator) {
        return command_error(accelerator.error());
    }
    // An empty optional skips the parser and clears the accelerator in the setter below.
    if (*accelerator) {
        if (auto parsed = parse_accelerator(**accelerator); !parsed) {
            return command_error(parsed.error());
        }
    }
    (*node)->set_accelerator(std::move(*accelerator));
    return ordered_json(nullptr);
}

CommandResult MenuGroup::set_icon(const MenuCall& menu_call) {
    auto node = target_of_kind(menu_call, {MenuKind::Icon}, "Only Icon items show an icon");
    if (!node) {
        return command_error(node.error());
    }
    // Only the key's presence is tested here; the value itself is read by read_image_ref().
    const json* icon = menu_call.args.find("icon");
    if (icon == nullptr) {
        return command_error(
            menu_call.args.error("icon", "command set_icon missing required key icon"));
    }
    auto image = read_image_ref(menu_call.args, "icon", menu_call.table);
    if (!image) {
        return command_error(image.error());
    }
    (*node)->set_icon(std::move(*image));
    return ordered_json(nullptr);
}

CommandResult MenuGroup::popup(const MenuCall& menu_call) {
    auto menu = menu_target(menu_call);
    if (!menu) {
        return command_error(menu.error());
    }
    auto window = window_of(menu_call);
    if (!window) {
        return command_error(window.error());
    }
    auto at = point_of(menu_call);
    if (!at) {
        return command_error(at.error());
    }
    // The presenter gets the shared pointer rather than a bare reference, so it can share
    // ownership of the menu while it is on screen.
    if (auto shown = presenter_->popup(*menu, *window, *at); !shown) {
        return command_error(shown.error());
    }
    return ordered_json(nullptr);
}

CommandResult MenuGroup::set_as_app_menu(const MenuCall& menu_call) {
    auto menu = menu_target(menu_call);
    if (!menu) {
        return command_error(menu.error());
    }
    // The local `previous` keeps the replaced menu alive until its reference has been written into
    // the answer, even if app_menu_ was its last owner.
    auto previous = std::exchange(app_menu_, *menu);
    presenter_->set_app_menu(app_menu_);
    return ref_or_null(previous);
}

CommandResult MenuGroup::set_as_window_menu(const MenuCall& menu_call) {
    auto menu = menu_target(menu_call);
    if (!menu) {
        return command_error(menu.error());
    }
    auto window = window_of(menu_call);
    if (!window) {
        return command_error(window.error());
    }
    // The presenter is asked first and the map updated only on success, so a refusal leaves the
    // recorded menu as it was.
    if (auto set = presenter_->set_window_menu(*menu, *window); !set) {
        return command_error(set.error());
    }
    // operator[] creates an empty slot for a window seen for the first time, so the answer is null
    // then and the replaced menu on later calls.
    auto& slot = window_menus_[*window];
    return ref_or_null(std::exchange(slot, *menu));
}

// Window and Help menus are macOS application menus; on Linux there is nothing to mark.
CommandResult MenuGroup::macos_only(const MenuCall& menu_call) {
    // The target is still resolved, so a bad rid or a plain item gives an error, while a valid
    // menu is answered with null.
    auto menu = menu_target(menu_call);
    return menu ? CommandResult(ordered_json(nullptr)) : command_error(menu.error());
}

// Returns the group as its base type, so callers work with it through the service interface.
std::unique_ptr<bridge::Service> make_menu_group(std::unique_ptr<MenuPresenter> presenter) {
    return std::make_unique<MenuGroup>(std::move(presenter));
}

} // namespace zorvia::shell::groups
