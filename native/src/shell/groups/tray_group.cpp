/*
 * Serves the tray commands of pages and keeps track of the icons they create. Creation is
 * asynchronous: handle gives the responder to create, which reads the options, reserves the id and
 * answers from the backend's callback; the other commands are answered before handle returns. The
 * application's resource table owns the finished entries, while by_id_ only points to them weakly,
 * so live_entry checks both before an id counts as taken. Clicks and menu picks come back through
 * callbacks that hold the entry weakly. setup must run before handle, because it stores the host
 * that supplies the table.
 */
#include "shell/groups/tray_group.hpp"

#include <optional>
#include <utility>

#include "bridge/channel.hpp"
#include "core/command_args.hpp"
#include "shell/groups/menu_activation.hpp"
#include "shell/groups/menu_arguments.hpp"

namespace zorvia::shell::groups {

// One call as the command handlers see it.
struct TrayCall {
    core::CommandArgs args;
    // A reference to the call being handled. It ends with that call, so callbacks that run later
    // must not capture a TrayCall.
    bridge::Invocation& call;
    // The application's table, which holds the tray icons. Menus and images are looked up in the
    // calling web view's own table instead.
    bridge::ResourceTable& table;
};

// A tray icon held for pages: the desktop's icon and what it needs to answer clicks.
class TrayGroup::TrayEntry final : public bridge::Resource {
public:
    explicit TrayEntry(std::string id) : id_(std::move(id)) {}

    const std::string& id() const { return id_; }
    std::optional<bridge::ResourceId> rid() const { return rid_; }
    void set_rid(bridge::ResourceId rid) { rid_ = rid; }
    // Dereferences without a check, so it may be called only after set_icon and before close.
    // Commands get their entry from the resource table, which create fills only once the icon is
    // set.
    TrayIcon& icon() { return *icon_; }
    void set_icon(std::unique_ptr<TrayIcon> icon) { icon_ = std::move(icon); }
    const std::shared_ptr<MenuNode>& menu() const { return menu_; }
    void set_menu(std::shared_ptr<MenuNode> menu) {
        // The copy has to come before the move below, which would otherwise leave menu_ null. Null
        // is allowed and means no menu. The icon must already be set.
        menu_ = menu;
        icon_->set_menu(std::move(menu));
    }
    void set_handler(std::unique_ptr<bridge::Channel> handler) { handler_ = std::move(handler); }
    bridge::Channel* handler() { return handler_.get(); }

    // Closing takes the icon off the desktop at once; the entry may live on in a callback.
    void close() override { icon_.reset(); }

private:
    std::string id_;
    // Empty until the resource table has taken the entry; live_entry treats an entry without it as
    // not there.
    std::optional<bridge::ResourceId> rid_;
    // Null until the backend delivers the icon, and null again after close.
    std::unique_ptr<TrayIcon> icon_;
    // Kept next to the desktop's icon because a pick arrives as an item id, which is looked up in
    // this tree.
    std::shared_ptr<MenuNode> menu_;
    // Null when the page gave no handler; clicks are then dropped.
    std::unique_ptr<bridge::Channel> handler_;
};

namespace {

using core::CommandArgs;
using nlohmann::json;
using nlohmann::ordered_json;

// This and is_boolean are plain functions so that accept_only can take them as function pointers.
bool is_string_or_null(const json& value) {
    return value.is_string() || value.is_null();
}

bool is_boolean(const json& value) {
    return value.is_boolean();
}

// The menu a page names for a tray icon, or null for none.
std::expected<std::shared_ptr<MenuNode>, std::string>
read_menu_ref(const CommandArgs& args, std::string_view key, const bridge::ResourceTable& table) {
    const json* ref = args.find(key);
    // A missing key and an explicit null both succeed with a null menu, which is how a page takes
    // a menu away.
    if (ref == nullptr || ref->is_null()) {
        return nullptr;
    }
    auto menu = resolve_menu_ref(*ref, table, args, key);
    // Only a resolved menu is tested for its kind; a failed lookup falls through and its error is
    // returned as it is.
    if (menu && !(*menu)->holds_items()) {
        return std::unexpected("A tray icon's menu must be a Menu or a Submenu, not a " +
                               std::string(menu_kind_name((*menu)->kind())) + ".");
    }
    return menu;
}

// The icon a command acts on, by its `rid`.
std::expected<std::shared_ptr<TrayGroup::TrayEntry>, std::string>
target_of(const TrayCall& tray_call) {
    // The rid-based setters and accept_only begin here, so a bad rid is reported before their
    // other arguments are read.
    const auto rid = tray_call.args.required<bridge::ResourceId>("rid");
    if (!rid) {
        return std::unexpected(rid.error());
    }
    return tray_call.table.get<TrayGroup::TrayEntry>(*rid);
}

} // namespace

TrayGroup::TrayGroup(std::unique_ptr<TrayBackend> backend, PickItem pick)
    : backend_(std::move(backend)), pick_(std::move(pick)) {}

std::expected<void, std::string> TrayGroup::setup(const json* /*settings*/,
                                                  bridge::ServiceHost& host) {
    // Kept as a plain pointer and used by later calls and by the default pick, so the host has to
    // outlive the group's work.
    host_ = &host;
    // A pick passed to the constructor wins; the default is filled in here because it needs the
    // host.
    if (!pick_) {
        pick_ = [this](MenuNode& item) { activate_menu_item(item, *host_); };
    }
    return {};
}

bool TrayGroup::handle(bridge::Invocation& call) {
    // Menus, images and the click channel are all read through the web view. The call counts as
    // handled, so the error is sent and true returned.
    if (!call.webview) {
        call.responder.respond(command_error("tray commands need a calling web view"));
        return true;
    }
    const TrayCall tray_call{.args = CommandArgs(call.command, call.args),
                             .call = call,
                             .table = host_->app_resources()};
    const std::string& command = call.command;
    // Filled by the branches below. An unknown command returns false before the dereference at the
    // end, so it is never read while empty.
    std::optional<CommandResult> result;
    if (command == "new") {
        // The responder moves into create, which may answer after this method has returned. Hence
        // the early return: the common respond call at the end must not run for this command.
        create(tray_call, std::move(call.responder));
        return true;
    }
    if (command == "get_by_id") {
        result = get_by_id(tray_call);
    } else if (command == "remove_by_id") {
        result = remove_by_id(tray_call);
    } else if (command == "set_icon") {
        result = set_icon(tray_call);
    } else if (command == "set_menu") {
        result = set_menu(tray_call);
    } else if (command == "set_tooltip") {
        result = set_text(tray_call, "tooltip", &TrayIcon::set_tooltip);
    } else if (command == "set_title") {
        result = set_text(tray_call, "title", &TrayIcon::set_title);
    } else if (command == "set_visible") {
        result = set_flag(tray_call, "visible", &TrayIcon::set_visible);
    } else if (command == "set_show_menu_on_left_click") {
        result = set_flag(tray_call, "onLeft", &TrayIcon::set_menu_on_left_click);
    } else if (command == "set_icon_as_template") {
        // Template icons are a macOS notion: the desktop here draws every icon as given.
        result = accept_only(tray_call, "asTemplate", is_boolean, "a boolean");
    } else if (command == "set_temp_dir_path") {
        // Icons travel to the desktop as pixels over the bus, so no file is ever written.
        result = accept_only(tray_call, "path", is_string_or_null, "a string or null");
    } else {
        return false;
    }
    call.responder.respond(std::move(*result));
    return true;
}

// Finds the entry for an id only if it is still usable: the weak pointer must lock, a rid must be
// set and the application's table must still hold it. If a page closed icon "a" by rid while a
// callback keeps the entry alive, the lock succeeds but the table lookup fails, so "a" is free for
// a new icon.
std::shared_ptr<TrayGroup::TrayEntry> TrayGroup::live_entry(const std::string& id) const {
    const auto found = by_id_.find(id);
    if (found == by_id_.end()) {
        return nullptr;
    }
    auto entry = found->second.lock();
    // A page may have closed the icon through its rid; the table no longer holds it then.
    if (entry == nullptr || !entry->rid() ||
        !host_->app_resources().get<TrayEntry>(*entry->rid()).has_value()) {
        return nullptr;
    }
    return entry;
}

namespace {

// What `new` asked for, read before the desktop is asked.
struct TrayOptions {
    // Empty when the page chose none; create then generates one.
    std::string id;
    std::shared_ptr<const Image> icon;
    std::shared_ptr<MenuNode> menu;
    // An empty optional means the setter is not called at all, which differs from setting an empty
    // text.
    std::optional<std::string> tooltip;
    std::optional<std::string> title;
    bool menu_on_left_click = true;
    bool visible = true;
    // Moved on into the entry once the icon exists.
    std::unique_ptr<bridge::Channel> handler;
};

std::expected<TrayOptions, std::string> read_tray_options(const TrayCall& tray_call) {
    const auto options_value = tray_call.args.optional<json>("options");
    if (!options_value) {
        return std::unexpected(options_value.error());
    }
    // Without options an empty object is used, so the fields below take their defaults.
    const json options_json = options_value->value_or(json::object());
    if (!options_json.is_object()) {
        return std::unexpected(
            tray_call.args.error("options", core::type_mismatch(options_json, "an object")));
    }
    // A second reader over the nested object, so its keys go through the same typed helpers as
    // top-level arguments.
    const CommandArgs options(tray_call.args.command(), options_json);
    auto id = options.optional<std::string>("id");
    auto tooltip = options.optional<std::string>("tooltip");
    auto title = options.optional<std::string>("title");
    auto menu_on_left = options.optional<bool>("menuOnLeftClick");
    auto visible = options.optional<bool>("visible");
    // Read for their type only: template icons and icon files are not needed here.
    auto as_template = options.optional<bool>("iconAsTemplate");
    auto temp_dir = options.optional<std::string>("tempDirPath");
    auto icon = read_image_ref(options, "icon", tray_call.call.webview->resources());
    auto menu = read_menu_ref(options, "menu", tray_call.call.webview->resources());
    // Every field has been read by now, and the first failure in this order is reported: with a
    // bad title and a bad menu, the title's. This has to stay ahead of the moves below, which
    // dereference the results without a check.
    for (const std::string* error :
         {id ? nullptr : &id.error(), tooltip ? nullptr : &tooltip.error(),
          title ? nullptr : &title.error(), menu_on_left ? nullptr : &menu_on_left.error(),
          visible ? nullptr : &visible.error(), as_template ? nullptr : &as_template.error(),
          temp_dir ? nullptr : &temp_dir.error(), icon ? nullptr : &icon.error(),
          menu ? nullptr : &menu.error()}) {
        if (error != nullptr) {
            return std::unexpected(*error);
        }
    }
    TrayOptions read{.id = id->value_or(""),
                     .icon = std::move(*icon),
                     .menu = std::move(*menu),
                     .tooltip = std::move(*tooltip),
                     .title = std::move(*title),
                     .menu_on_left_click = menu_on_left->value_or(true),
                     .visible = visible->value_or(true),
                     .handler = nullptr};
    // The handler sits beside options in the call, not inside it, so it is read from the outer
    // arguments. Absent or null leaves it unset.
    if (const json* value = tray_call.args.find("handler"); value != nullptr && !value->is_null()) {
        auto channel = bridge::Channel::from_argument(*value, tray_call.call.webview);
        if (!channel) {
            return std::unexpected(tray_call.args.error("handler", channel.error()));
        }
        read.handler = std::make_unique<bridge::Channel>(std::move(*channel));
    }
    return read;
}

} // namespace

void TrayGroup::create(const TrayCall& tray_call, bridge::Responder responder) {
    auto options = read_tray_options(tray_call);
    if (!options) {
        responder.respond(command_error(options.error()));
        return;
    }
    if (options->id.empty()) {
        // The first generated id is "tray-1", the next "tray-2". The counter moves on even if the
        // creation fails later, and the result goes through the same duplicate check as a chosen
        // id.
        options->id = "tray-" + std::to_string(next_generated_id_++);
    }
    // A copy of its own, because options is moved away before the id is last used.
    const std::string tray_id = options->id;
    // An id counts as taken from the request on, not only once the icon exists. Of two quick
    // requests for "a", the second finds nothing in by_id_ yet but is stopped by pending_ids_.
    if (live_entry(tray_id) != nullptr || pending_ids_.contains(tray_id)) {
        responder.respond(
            command_error("A tray icon with the id \"" + tray_id + "\" already exists."));
        return;
    }

    // Made before the icon, since the event callbacks need something to refer to. They hold it
    // weakly: a strong pointer could keep the entry, and the icon it owns, alive through its own
    // callbacks.
    auto entry = std::make_shared<TrayEntry>(tray_id);
    const std::weak_ptr<TrayEntry> weak = entry;
    TrayIconEvents events{
        .clicked =
            [weak](std::string_view button, std::int32_t x, std::int32_t y) {
                auto owner = weak.lock();
                if (owner == nullptr || owner->handler() == nullptr) {
                    return;
                }
                ordered_json message;
                message["type"] = "Click";
                message["id"] = owner->id();
                message["button"] = button;
                // A list of pairs that each start with a string becomes a JSON object, so this
                // gives "position": {"x": 10, "y": 20} for a click at 10, 20.
                message["position"] = {{"x", x}, {"y", y}};
                owner->handler()->send(message);
            },
        .menu_item_picked =
            [this, weak](const std::string& item_id) {
                auto owner = weak.lock();
                if (owner == nullptr || owner->menu() == nullptr) {
                    return;
                }
                // Looked up at the time of the pick, in the menu the entry holds then. An id that
                // the current menu does not contain is ignored.
                if (auto item = owner->menu()->find(item_id)) {
                    pick_(*item);
                }
            },
    };
    // Reserved before the backend is asked. If the backend answered during the call, a later
    // insert would come after the erase and block the id for good.
    pending_ids_.insert(tray_id);
    // The options own a channel and cannot be copied. Sharing them keeps the callback copyable and
    // still lets it move the handler out.
    auto shared_options = std::make_shared<TrayOptions>(std::move(*options));
    auto shared_responder = std::make_shared<bridge::Responder>(std::move(responder));
    // Binds to the table itself. Capturing tray_call instead would leave the callback with a
    // reference into handle's stack frame.
    bridge::ResourceTable& table = tray_call.table;
    backend_->create(tray_id, std::move(events),
                     [this, entry, shared_options, shared_responder,
                      &table](std::expected<std::unique_ptr<TrayIcon>, std::string> created) {
                         TrayOptions& wanted = *shared_options;
                         // Released first and for both outcomes, so that an id whose creation
                         // failed can be asked for again.
                         pending_ids_.erase(wanted.id);
                         if (!created) {
                             shared_responder->respond(command_error(created.error()));
                             return;
                         }
                         // Must come before everything below, because icon() and set_menu use the
                         // icon without a check.
                         entry->set_icon(std::move(*created));
                         entry->set_handler(std::move(wanted.handler));
                         TrayIcon& icon = entry->icon();
                         // Image, texts and menu are passed on only if the page gave them;
                         // otherwise the icon keeps what it started with.
                         if (wanted.icon != nullptr) {
                             icon.set_icon(wanted.icon);
                         }
                         if (wanted.tooltip) {
                             icon.set_tooltip(*wanted.tooltip);
                         }
                         if (wanted.title) {
                             icon.set_title(*wanted.title);
                         }
                         if (wanted.menu != nullptr) {
                             entry->set_menu(wanted.menu);
                         }
                         // These two have defaults and so are applied each time. Visibility comes
                         // after the content has been handed over.
                         icon.set_menu_on_left_click(wanted.menu_on_left_click);
                         icon.set_visible(wanted.visible);
                         // If the table refuses the entry, it gets no rid and no place in by_id_,
                         // so the id stays free. The entry and its icon go away with the last
                         // pointer to it.
                         auto rid = table.add(entry);
                         if (!rid) {
                             shared_responder->respond(command_error(rid.error()));
                             return;
                         }
                         entry->set_rid(*rid);
                         // Replaces a stale pointer left by an icon closed through its rid.
                         by_id_[wanted.id] = entry;
                         // The answer is a pair of rid and id, such as [7, "tray-1"]; a page that
                         // gave no id learns the generated one here.
                         shared_responder->respond(ordered_json::array({*rid, wanted.id}));
                     });
}

CommandResult TrayGroup::get_by_id(const TrayCall& tray_call) {
    const auto id = tray_call.args.required<std::string>("id");
    if (!id) {
        return command_error(id.error());
    }
    const auto entry = live_entry(*id);
    // An unknown id is answered with null, not an error. The rid can be dereferenced because
    // live_entry has checked that it is set.
    return entry != nullptr ? ordered_json(*entry->rid()) : ordered_json(nullptr);
}

CommandResult TrayGroup::remove_by_id(const TrayCall& tray_call) {
    const auto id = tray_call.args.required<std::string>("id");
    if (!id) {
        return command_error(id.error());
    }
    // Removing an icon that is already gone changes nothing, so it is not an error.
    if (const auto entry = live_entry(*id)) {
        // Taken out of the table before it is closed, so no command can find an entry whose icon
        // is already gone.
        if (auto taken = tray_call.table.take(*entry->rid())) {
            taken->close();
        }
    }
    // Runs even when no live icon was found, which clears out a pointer left behind by a close
    // through the rid.
    by_id_.erase(*id);
    return ordered_json(nullptr);
}

CommandResult TrayGroup::set_icon(const TrayCall& tray_call) {
    auto entry = target_of(tray_call);
    if (!entry) {
        return command_error(entry.error());
    }
    // The image goes straight to the desktop's icon and the entry keeps no copy, unlike the menu,
    // which the entry needs later for picks.
    auto icon = read_image_ref(tray_call.args, "icon", tray_call.call.webview->resources());
    if (!icon) {
        return command_error(icon.error());
    }
    (*entry)->icon().set_icon(std::move(*icon));
    return ordered_json(nullptr);
}

CommandResult TrayGroup::set_menu(const TrayCall& tray_call) {
    auto entry = target_of(tray_call);
    if (!entry) {
        return command_error(entry.error());
    }
    // Null or a missing key gives a null menu here. Setting it removes the menu, and later picks
    // are ignored.
    auto menu = read_menu_ref(tray_call.args, "menu", tray_call.call.webview->resources());
    if (!menu) {
        return command_error(menu.error());
    }
    (*entry)->set_menu(std::move(*menu));
    return ordered_json(nullptr);
}

// Shared by the tooltip and title commands, which differ only in the key and in the member
// function passed as setter. A missing key ends up as an empty string, just like null.
CommandResult TrayGroup::set_text(const TrayCall& tray_call, std::string_view key,
                                  void (TrayIcon::*setter)(const std::string&)) {
    auto entry = target_of(tray_call);
    if (!entry) {
        return command_error(entry.error());
    }
    // Null clears the text.
    const auto text = tray_call.args.optional<std::string>(key);
    if (!text) {
        return command_error(text.error());
    }
    ((*entry)->icon().*setter)(text->value_or(""));
    return ordered_json(nullptr);
}

CommandResult TrayGroup::set_flag(const TrayCall& tray_call, std::string_view key,
                                  void (TrayIcon::*setter)(bool)) {
    auto entry = target_of(tray_call);
    if (!entry) {
        return command_error(entry.error());
    }
    // Required, unlike the texts: a missing flag is an error and is not read as false.
    const auto flag = tray_call.args.required<bool>(key);
    if (!flag) {
        return command_error(flag.error());
    }
    ((*entry)->icon().*setter)(*flag);
    return ordered_json(nullptr);
}

// Checks the rid and the argument's type, then answers success without changing anything, so a
// page's mistake is still reported for settings that have no effect here.
CommandResult TrayGroup::accept_only(const TrayCall& tray_call, std::string_view key,
                                     bool (*valid)(const json&), std::string_view expected) {
    auto entry = target_of(tray_call);
    if (!entry) {
        return command_error(entry.error());
    }
    const auto value = tray_call.args.required<json>(key);
    if (!value) {
        return command_error(value.error());
    }
    // The expected text only words the error, so it has to agree with what valid accepts.
    if (!valid(*value)) {
        return command_error(tray_call.args.error(key, core::type_mismatch(*value, expected)));
    }
    return ordered_json(nullptr);
}

std::unique_ptr<bridge::Service> make_tray_group(std::unique_ptr<TrayBackend> backend,
                                                 TrayGroup::PickItem pick) {
    // An empty pick is fine here, since setup puts the default in its place.
    return std::make_unique<TrayGroup>(std::move(backend), std::move(pick));
}

} // namespace zorvia::shell::groups
