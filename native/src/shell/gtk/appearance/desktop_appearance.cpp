/*
 * Finds the desktop's light or dark preference with asynchronous calls and reports it, and later
 * changes, to a listener. follow_portal subscribes to the portal's change signal and then reads
 * the current value; follow_gnome is the fallback when there is no bus or no usable answer. All
 * steps share one State: one-shot calls hold it weakly through Pending, while signal handlers get
 * a bare pointer and so must be disconnected before it goes. Once the portal has answered,
 * from_portal silences the GNOME handler.
 */
#include "shell/gtk/appearance/desktop_appearance.hpp"

#include <gio/gio.h>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/tray/gvariant_ptr.hpp"

namespace zorvia::shell::gtk::appearance {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";
constexpr const char* gnome_schema = "org.gnome.desktop.interface";
// A portal being started by the bus may take a moment; a start never waits for it.
constexpr int portal_timeout_ms = 5000;

} // namespace

// Owned by the DesktopAppearance; an asynchronous step locks it only while its callback runs, so a
// pending call does not prolong its life.
struct DesktopAppearance::State {
    Listener listener;
    GObjectPtr<GCancellable> cancellable = adopt(g_cancellable_new());
    GObjectPtr<GDBusConnection> bus;
    guint subscription = 0;
    GObjectPtr<GSettings> gnome;
    // Set by the portal's first usable reply or signal and not cleared afterwards.
    bool from_portal = false;
    std::optional<ColorScheme> last;

    // Passes on only what differs from the last report. `last` starts empty, so the first answer
    // gets through even when it is NoPreference, and it is updated before the call, so the
    // listener already finds the new value in place.
    void tell(ColorScheme scheme) {
        if (last != scheme) {
            last = scheme;
            listener(scheme);
        }
    }
};

namespace {

using State = DesktopAppearance::State;

// Holds the state alive across one asynchronous step, and no longer once it has been dropped.
struct Pending {
    std::weak_ptr<State> state;
};

// Returns without telling the listener anything when the schema or its key is missing. The lookup
// comes first because g_settings_new aborts the program on a schema that is not installed.
void follow_gnome(const std::shared_ptr<State>& state) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) {
        return;
    }
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, gnome_schema, TRUE);
    if (schema == nullptr) {
        return;
    }
    // GNOME before 42 has the schema without the key; GSettings aborts on a missing key.
    const bool has_key = g_settings_schema_has_key(schema, color_scheme_key) != FALSE;
    g_settings_schema_unref(schema);
    if (!has_key) {
        return;
    }
    state->gnome = adopt(g_settings_new(gnome_schema));
    // One function serves as both the signal handler and the first read, hence the signal's
    // parameter list.
    const auto read = [](GSettings* settings, const char*, gpointer data) {
        auto& self = *static_cast<State*>(data);
        if (self.from_portal) {
            return;
        }
        GCharPtr value(g_settings_get_string(settings, color_scheme_key));
        if (const auto scheme = gnome_color_scheme(value.get())) {
            self.tell(*scheme);
        }
    };
    // Connected before the first read below, because GSettings promises change signals for a key
    // only once it has been read with a handler connected.
    g_signal_connect(state->gnome.get(), "changed::color-scheme",
                     G_CALLBACK(+static_cast<void (*)(GSettings*, const char*, gpointer)>(read)),
                     state.get());
    read(state->gnome.get(), color_scheme_key, state.get());
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer data) {
    auto& state = *static_cast<State*>(data);
    // The shape is checked first, since the format strings below require matching children. "&s"
    // borrows the text from `parameters`, so nothing is freed here.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
        return;
    }
    const char* name_space = nullptr;
    const char* key = nullptr;
    g_variant_get_child(parameters, 0, "&s", &name_space);
    g_variant_get_child(parameters, 1, "&s", &key);
    // The subscription filters on the namespace alone, so changes of its other keys arrive here
    // too.
    if (g_strcmp0(name_space, appearance_namespace) != 0 || g_strcmp0(key, color_scheme_key) != 0) {
        return;
    }
    tray::VariantPtr value = tray::own_variant(g_variant_get_child_value(parameters, 2));
    if (const auto scheme = portal_color_scheme(value.get())) {
        // A signal can come before the reply to the first read, and counts as the portal's answer
        // just the same.
        state.from_portal = true;
        state.tell(*scheme);
    }
}

void read_portal(const std::shared_ptr<State>& state, const char* method);

void on_portal_read(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes over the Pending allocated for this call, so that each return path frees it.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* raw_error = nullptr;
    // The call is finished before the state is looked at, so a reply or error is collected even
    // when the state is gone.
    tray::VariantPtr reply = tray::own_variant(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    GErrorPtr error(raw_error);
    const auto state = pending->state.lock();
    if (!state || (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))) {
        return;
    }
    if (error) {
        // Portals before version 2 know only Read.
        if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) &&
            !state->from_portal) {
            read_portal(state, "Read");
            return;
        }
        follow_gnome(state);
        return;
    }
    if (const auto scheme = portal_color_scheme(reply.get())) {
        state->from_portal = true;
        state->tell(*scheme);
    } else {
        follow_gnome(state);
    }
}

void read_portal(const std::shared_ptr<State>& state, const char* method) {
    // The expected reply type makes GDBus report a reply of another shape as an error.
    // on_portal_read frees the Pending.
    g_dbus_connection_call(state->bus.get(), portal_name, portal_path, settings_interface, method,
                           g_variant_new("(ss)", appearance_namespace, color_scheme_key),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, portal_timeout_ms,
                           state->cancellable.get(), on_portal_read, new Pending{state});
}

void follow_portal(const std::shared_ptr<State>& state, GObjectPtr<GDBusConnection> bus) {
    state->bus = std::move(bus);
    // Subscribed before the read, so a change between the two is not missed.
    state->subscription = g_dbus_connection_signal_subscribe(
        state->bus.get(), portal_name, settings_interface, "SettingChanged", portal_path,
        appearance_namespace, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, state.get(), nullptr);
    read_portal(state, "ReadOne");
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* raw_error = nullptr;
    auto bus = adopt(g_bus_get_finish(result, &raw_error));
    GErrorPtr error(raw_error);
    // Empty when the owner was destroyed while the bus was being looked up; the connection is then
    // simply released.
    const auto state = pending->state.lock();
    if (!state) {
        return;
    }
    if (!bus) {
        follow_gnome(state); // no session bus: no portal either
        return;
    }
    follow_portal(state, std::move(bus));
}

} // namespace

DesktopAppearance::DesktopAppearance(Listener listener) : state_(std::make_shared<State>()) {
    state_->listener = std::move(listener);
    g_bus_get(G_BUS_TYPE_SESSION, state_->cancellable.get(), on_bus, new Pending{state_});
}

DesktopAppearance::DesktopAppearance(Listener listener, GDBusConnection* bus)
    : state_(std::make_shared<State>()) {
    state_->listener = std::move(listener);
    // Takes its own reference, so the caller keeps the one it passed.
    follow_portal(state_, retain(bus));
}

DesktopAppearance::~DesktopAppearance() {
    // Cancelled calls still run their callbacks later, on a turn of the main loop, and find the
    // weak pointer expired. The two signal sources know the State by bare pointer, so they are cut
    // off here, before state_ is released.
    g_cancellable_cancel(state_->cancellable.get());
    if (state_->bus && state_->subscription != 0) {
        g_dbus_connection_signal_unsubscribe(state_->bus.get(), state_->subscription);
    }
    if (state_->gnome) {
        g_signal_handlers_disconnect_by_data(state_->gnome.get(), state_.get());
    }
}

} // namespace zorvia::shell::gtk::appearance
