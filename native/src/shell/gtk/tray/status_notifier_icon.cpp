/*
 * Puts a tray icon on D-Bus and keeps it registered with the desktop's watcher. create() exports
 * the item and menu objects and asks for a bus name; owning it starts the search for the watcher,
 * finding that starts the registration, and its answer ends in finish_ready(). The setters change
 * the shared State first and then signal the change, so hosts read the new values. GIO callbacks
 * hold State only weakly, so a late one can find out that the icon is gone.
 */
#include "shell/gtk/tray/status_notifier_icon.hpp"

#include <algorithm>
#include <unistd.h>

#include <gio/gio.h>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/tray/dbus_interfaces.hpp"
#include "shell/gtk/tray/dbusmenu_layout.hpp"
#include "shell/gtk/tray/icon_pixmap.hpp"
#include "shell/gtk/tray/status_notifier_item.hpp"

namespace zorvia::shell::gtk::tray {

// Everything the icon and its callbacks share. The icon holds the lasting reference and a running
// callback borrows another, so this may outlive the icon until that callback returns.
struct StatusNotifierIcon::State {
    GObjectPtr<GDBusConnection> connection;
    bool owns_connection = false;
    std::string bus_name;
    StatusNotifierItemState item;
    DbusMenuLayout menu;
    TrayHandlers handlers;
    TrayReadyHandler ready;
    GObjectPtr<GCancellable> cancellable = adopt(g_cancellable_new());
    // Zero in an id means that step was not reached, so shutdown() can undo a create() that
    // stopped halfway.
    guint item_registration = 0;
    guint menu_registration = 0;
    guint name_ownership = 0;
    guint watcher_watch = 0;
    std::string registered_with;  // the watcher's unique name once it holds the icon
    std::string registering_with; // the watcher a registration is on its way to
    bool shut_down = false;

    ~State() { shutdown(); }

    void shutdown() {
        if (shut_down) {
            return;
        }
        // Set before anything is undone, so that callbacks and emit() treat the icon as gone from
        // here on, and a second call from the destructor returns at once.
        shut_down = true;
        // An icon that is destroyed, or whose create() failed, never reports an outcome
        // afterwards.
        ready = nullptr;
        g_cancellable_cancel(cancellable.get());
        if (watcher_watch != 0) {
            g_bus_unwatch_name(watcher_watch);
        }
        if (name_ownership != 0) {
            g_bus_unown_name(name_ownership);
        }
        if (item_registration != 0) {
            g_dbus_connection_unregister_object(connection.get(), item_registration);
        }
        if (menu_registration != 0) {
            g_dbus_connection_unregister_object(connection.get(), menu_registration);
        }
        if (owns_connection) {
            // Closing after the queued ReleaseName; the bus frees the name either way.
            g_dbus_connection_close(connection.get(), nullptr, nullptr, nullptr);
        }
    }

    // Passes on the first outcome only. Later ones, such as the registration with a restarted
    // watcher, find ready empty and are dropped.
    void finish_ready(std::expected<void, std::string> outcome) {
        if (!ready) {
            return;
        }
        // The handler may destroy the icon, and with it this member.
        const TrayReadyHandler handler = std::move(ready);
        // Moving from a std::function does not promise to leave it empty, and the test above
        // relies on that.
        ready = nullptr;
        handler(std::move(outcome));
    }

    // Takes over floating parameters on both paths: the connection consumes them, or they are
    // freed here after shutdown.
    void emit(const char* path, const char* interface, const char* signal, GVariant* parameters) {
        if (shut_down) {
            if (parameters != nullptr) {
                g_variant_unref(g_variant_ref_sink(parameters));
            }
            return;
        }
        // A closed connection has no one to tell; nothing to report.
        GError* raw_error = nullptr;
        g_dbus_connection_emit_signal(connection.get(), nullptr, path, interface, signal,
                                      parameters, &raw_error);
        const GErrorPtr error(raw_error);
    }

    void emit_item(const char* signal, GVariant* parameters = nullptr) {
        emit(item_object_path, "org.kde.StatusNotifierItem", signal, parameters);
    }

    // The item has no signal of its own for ItemIsMenu; hosts that cache properties hear this one.
    void announce_item_is_menu_if_changed(bool before) {
        // Hosts see the combined value, so turning item_is_menu on while the menu has no row to
        // pick sends nothing; the signal follows once set_menu() adds such a row.
        const bool now = shows_menu_on_primary(item);
        if (now == before) {
            return;
        }
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", "ItemIsMenu",
                              g_variant_new_boolean(static_cast<gboolean>(now)));
        emit(item_object_path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
             g_variant_new("(sa{sv}as)", "org.kde.StatusNotifierItem", &changed, nullptr));
    }

    // Whether a click asked the item to show its menu rather than (only) to act.
    bool asks_for_menu(const ItemClick& click) const {
        return item.has_menu &&
               (click.button == ItemClick::Button::Context ||
                (click.button == ItemClick::Button::Primary && shows_menu_on_primary(item)));
    }
};

namespace {

using State = StatusNotifierIcon::State;
using WeakState = std::weak_ptr<State>;

// Each GIO registration gets a handle of its own, to be deleted through free_weak_handle(). A
// strong reference would form a cycle, as State owns the connection whose registrations would own
// State.
gpointer weak_handle(const std::shared_ptr<State>& state) {
    return new WeakState(state);
}

void free_weak_handle(gpointer handle) {
    delete static_cast<WeakState*>(handle);
}

// The result keeps State alive while a callback runs, even if a handler destroys the icon. The
// flag is tested too, because such a running callback can hold a State that is already shut down.
std::shared_ptr<State> lock(gpointer handle) {
    std::shared_ptr<State> state = static_cast<WeakState*>(handle)->lock();
    return state != nullptr && !state->shut_down ? state : nullptr;
}

// The icon behind a method call, or null after answering that it is gone.
std::shared_ptr<State> state_for_call(gpointer handle, GDBusMethodInvocation* invocation) {
    std::shared_ptr<State> state = lock(handle);
    if (state == nullptr) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownObject", "The tray icon is gone.");
    }
    return state;
}

// Sends the reply or the error; true when the call succeeded.
template <typename Reply>
bool send(GDBusMethodInvocation* invocation, const std::expected<Reply, DbusError>& answer) {
    if (!answer) {
        g_dbus_method_invocation_return_dbus_error(invocation, answer.error().name.c_str(),
                                                   answer.error().message.c_str());
        return false;
    }
    g_dbus_method_invocation_return_value(invocation, answer->reply.get());
    return true;
}

std::string registration_failure(const GError* error) {
    // These three mean that the watcher or the bus has gone, which is the case no_tray_text
    // describes; other errors keep their own message.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) {
        return no_tray_text;
    }
    GCharPtr remote(g_dbus_error_get_remote_error(error));
    std::string message = error->message;
    if (remote != nullptr) {
        // GIO puts the remote error's name in front of the message. Stripping it changes the error
        // in place, hence the copy of the const one.
        GError* copy = g_error_copy(error);
        g_dbus_error_strip_remote_error(copy);
        message = copy->message;
        g_error_free(copy);
    }
    return "The tray icon could not be registered with the StatusNotifierWatcher: " + message;
}

void on_item_method(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* /*path*/,
                    const gchar* /*interface*/, const gchar* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer handle) {
    const std::shared_ptr<State> state = state_for_call(handle, invocation);
    if (state == nullptr) {
        return;
    }
    // The reply is sent before any handler runs, so the host does not wait for the page, and a
    // handler that destroys the icon leaves no call unanswered.
    const auto answer = item_call(method, parameters);
    if (!send(invocation, answer) || !answer->click.has_value()) {
        return;
    }
    if (state->asks_for_menu(*answer->click)) {
        // Timestamp 0: the host's own current time, as it has no event of ours to go by.
        state->emit(menu_object_path, "com.canonical.dbusmenu", "ItemActivationRequested",
                    g_variant_new("(iu)", 0, 0U));
    }
    // The page hears every click, also those that open the menu, as it would elsewhere.
    const auto on_click = state->handlers.on_click;
    if (on_click) {
        on_click(*answer->click);
    }
}

GVariant* get_item_property(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                            const gchar* /*path*/, const gchar* /*interface*/, const gchar* name,
                            GError** error, gpointer handle) {
    // GIO wants either a value it then owns or null with the error set. An icon that is gone fails
    // the same way as an unknown name.
    const std::shared_ptr<State> state = lock(handle);
    VariantPtr value = state != nullptr ? item_property(state->item, name) : nullptr;
    if (value == nullptr) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                    "The tray item has no property %s.", name);
    }
    return value.release();
}

void on_menu_method(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* /*path*/,
                    const gchar* /*interface*/, const gchar* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer handle) {
    const std::shared_ptr<State> state = state_for_call(handle, invocation);
    if (state == nullptr) {
        return;
    }
    const auto answer = state->menu.call(method, parameters);
    if (!send(invocation, answer)) {
        return;
    }
    const auto on_clicked = state->handlers.on_menu_item_clicked;
    if (on_clicked) {
        for (const std::string& item_id : answer->clicked_item_ids) {
            on_clicked(item_id);
        }
    }
}

GVariant* get_menu_property(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                            const gchar* /*path*/, const gchar* /*interface*/, const gchar* name,
                            GError** error, gpointer /*handle*/) {
    VariantPtr value = DbusMenuLayout::property(name);
    if (value == nullptr) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "The menu has no property %s.",
                    name);
    }
    return value.release();
}

constexpr GDBusInterfaceVTable item_vtable{on_item_method, get_item_property, nullptr, {}};
constexpr GDBusInterfaceVTable menu_vtable{on_menu_method, get_menu_property, nullptr, {}};

// Travels with one registration call, so that its answer can be matched to the watcher it was sent
// to. on_registered() frees it.
struct RegistrationCall {
    WeakState state;
    std::string watcher;
};

void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<RegistrationCall> call(static_cast<RegistrationCall*>(data));
    GError* raw_error = nullptr;
    // The call is finished before State is looked at, as the result must be collected even when
    // the icon is gone or the call was cancelled.
    const VariantPtr reply(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    const GErrorPtr error(raw_error);
    const std::shared_ptr<State> state = call->state.lock();
    // A newer watcher may have appeared meanwhile; only the latest call counts.
    if (state == nullptr || state->shut_down || state->registering_with != call->watcher) {
        return;
    }
    state->registering_with.clear();
    if (error != nullptr) {
        state->finish_ready(std::unexpected(registration_failure(error.get())));
        return;
    }
    state->registered_with = call->watcher;
    state->finish_ready({});
}

void register_with(const std::shared_ptr<State>& state, const char* watcher) {
    // Noted before the call, which makes the answer to an earlier one stale: with :1.20 pending
    // and :1.31 appearing, the reply from :1.20 is ignored.
    state->registering_with = watcher;
    g_dbus_connection_call(state->connection.get(), watcher, watcher_object_path,
                           watcher_interface_name, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", state->bus_name.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, state->cancellable.get(),
                           on_registered, new RegistrationCall{state, watcher});
}

void on_watcher_appeared(GDBusConnection* /*connection*/, const gchar* /*name*/, const gchar* owner,
                         gpointer handle) {
    const std::shared_ptr<State> state = lock(handle);
    if (state == nullptr || owner == state->registered_with || owner == state->registering_with) {
        return;
    }
    // The first watcher, or one that restarted and forgot every item.
    register_with(state, owner);
}

// GIO also calls this at the start of the watch when nobody owns the name, which is how a desktop
// without a watcher is reported.
void on_watcher_vanished(GDBusConnection* /*connection*/, const gchar* /*name*/, gpointer handle) {
    const std::shared_ptr<State> state = lock(handle);
    if (state == nullptr) {
        return;
    }
    state->registered_with.clear();
    // A registration still on its way reports its own outcome in on_registered().
    if (state->registering_with.empty()) {
        state->finish_ready(std::unexpected(std::string(no_tray_text)));
    }
}

void on_name_acquired(GDBusConnection* connection, const gchar* /*name*/, gpointer handle) {
    const std::shared_ptr<State> state = lock(handle);
    // The watch starts only once the name is owned, because the watcher is given that name and
    // must find its owner. It is set up once, even if the name is acquired again.
    if (state == nullptr || state->watcher_watch != 0) {
        return;
    }
    state->watcher_watch = g_bus_watch_name_on_connection(
        connection, watcher_bus_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
        on_watcher_vanished, weak_handle(state), free_weak_handle);
}

void on_name_lost(GDBusConnection* connection, const gchar* name, gpointer handle) {
    const std::shared_ptr<State> state = lock(handle);
    if (state == nullptr) {
        return;
    }
    // A null connection means that it was closed; otherwise another owner has the name. Once ready
    // has been used, both cases do nothing.
    if (connection == nullptr) {
        state->finish_ready(std::unexpected(std::string(no_tray_text)));
        return;
    }
    state->finish_ready(
        std::unexpected("The tray icon could not take its bus name " + std::string(name) + "."));
}

// A number is not used again when its icon goes, so a new icon does not clash with a name still
// being released. The second icon of process 4242 gets org.kde.StatusNotifierItem-4242-2.
std::string next_bus_name() {
    static unsigned counter = 0; // main thread only
    ++counter;
    return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(counter);
}

guint export_object(const std::shared_ptr<State>& state, const char* path,
                    GDBusInterfaceInfo* interface, const GDBusInterfaceVTable& vtable,
                    std::string& failure) {
    GError* raw_error = nullptr;
    const guint id =
        g_dbus_connection_register_object(state->connection.get(), path, interface, &vtable,
                                          weak_handle(state), free_weak_handle, &raw_error);
    const GErrorPtr error(raw_error);
    if (id == 0) {
        failure = std::string("The tray icon could not be exported: ") +
                  (error != nullptr ? error->message : "unknown failure");
    }
    return id;
}

} // namespace

// The return value tells only whether the objects were exported; the later steps report through
// ready. Both objects are exported before the name is requested, so a host that sees the name
// finds them in place. When this returns an error, ready is not called.
std::expected<std::unique_ptr<StatusNotifierIcon>, std::string>
StatusNotifierIcon::create(GDBusConnection* connection, std::string tray_id, TrayHandlers handlers,
                           TrayReadyHandler ready, ConnectionUse use) {
    if (connection == nullptr || g_dbus_connection_is_closed(connection) != FALSE) {
        return std::unexpected(no_tray_text);
    }
    auto state = std::make_shared<State>();
    state->connection = retain(connection);
    state->owns_connection = use == ConnectionUse::OwnedByIcon;
    state->bus_name = next_bus_name();
    state->item.id = std::move(tray_id);
    // An empty array rather than null, as item_property() refers to it from the first read on.
    state->item.pixmaps = icon_pixmaps(std::nullopt);
    state->handlers = std::move(handlers);
    state->ready = std::move(ready);

    std::string failure;
    state->item_registration = export_object(
        state, item_object_path, status_notifier_item_interface(), item_vtable, failure);
    // The menu is tried only after the item, so a zero menu id below stands for either failure.
    if (state->item_registration != 0) {
        state->menu_registration =
            export_object(state, menu_object_path, dbusmenu_interface(), menu_vtable, failure);
    }
    if (state->menu_registration == 0) {
        return std::unexpected(failure); // the state's destructor unexports what was exported
    }
    // Without queueing, a name already taken ends in on_name_lost() instead of waiting for its
    // owner to leave.
    state->name_ownership = g_bus_own_name_on_connection(
        connection, state->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired,
        on_name_lost, weak_handle(state), free_weak_handle);
    return std::unique_ptr<StatusNotifierIcon>(new StatusNotifierIcon(std::move(state)));
}

StatusNotifierIcon::StatusNotifierIcon(std::shared_ptr<State> state) : state_(std::move(state)) {}

StatusNotifierIcon::~StatusNotifierIcon() {
    // A handler running right now holds the state a little longer; it is shut down already.
    state_->shutdown();
}

// NewIcon carries no value, so the pixmaps must be in place before it goes out, ready for the
// hosts to read.
void StatusNotifierIcon::set_icon(const std::optional<TrayImage>& icon) {
    state_->item.pixmaps = icon_pixmaps(icon);
    state_->emit_item("NewIcon");
}

void StatusNotifierIcon::set_title(std::string title) {
    state_->item.title = std::move(title);
    state_->emit_item("NewTitle");
}

void StatusNotifierIcon::set_tooltip(std::string tooltip) {
    state_->item.tooltip = std::move(tooltip);
    state_->emit_item("NewToolTip");
}

void StatusNotifierIcon::set_visible(bool visible) {
    state_->item.visible = visible;
    state_->emit_item("NewStatus", g_variant_new("(s)", item_status(state_->item)));
}

void StatusNotifierIcon::set_item_is_menu(bool item_is_menu) {
    const bool before = shows_menu_on_primary(state_->item);
    state_->item.item_is_menu = item_is_menu;
    state_->announce_item_is_menu_if_changed(before);
}

void StatusNotifierIcon::set_menu(const std::vector<TrayMenuEntry>& entries) {
    const bool before = shows_menu_on_primary(state_->item);
    state_->menu.replace(entries);
    // Hidden rows and separators give nothing to pick: a menu of one separator and one hidden row
    // counts as none.
    state_->item.has_menu = std::ranges::any_of(entries, [](const TrayMenuEntry& entry) {
        return entry.visible && entry.type != TrayMenuEntry::Type::Separator;
    });
    // Names the root, 0, so that hosts read the whole menu again, under the revision left by
    // replace().
    state_->emit(menu_object_path, "com.canonical.dbusmenu", "LayoutUpdated",
                 g_variant_new("(ui)", state_->menu.revision(), 0));
    state_->announce_item_is_menu_if_changed(before);
}

const std::string& StatusNotifierIcon::bus_name() const {
    return state_->bus_name;
}

} // namespace zorvia::shell::gtk::tray
