/*
 * Gives tray tests a bus of their own and the other parties on it. PrivateBus starts a
 * dbus-daemon, reads the address it prints and opens client connections to it. The rest depends on
 * the default main context: call waits by turning it through iterate_until, and the callbacks of
 * SignalRecorder and FakeWatcher fill their vectors while it turns. A test that looks for a signal
 * or a registration therefore has to run the context first. Both classes hand a bare `this` to
 * GDBus, so they are not copyable and unsubscribe when destroyed.
 */
#include "private_bus.hpp"

#include <csignal>
#include <stdexcept>
#include <sys/prctl.h>
#include <thread>

#include "shell/gtk/tray/session_tray_backend.hpp"

namespace zorvia::tray_testing {

using shell::gtk::adopt;
using shell::gtk::GCharPtr;
using shell::gtk::GErrorPtr;
using shell::gtk::retain;

// The condition is tested before the context is touched, so one that already holds returns at once
// without dispatching anything.
bool iterate_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // A blocking iteration could sleep past the deadline when no event comes. Polling keeps
        // the limit in force, and the short sleep on an idle context avoids spinning.
        if (g_main_context_iteration(nullptr, FALSE) == FALSE) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

namespace {

// Runs in the child before the daemon's program is loaded. The setting survives that step, so the
// daemon gets SIGTERM even when the test process dies without running destructors.
void die_with_parent(gpointer /*unused*/) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// The name has to be read first, because GIO may have to parse it from the message prefix that the
// next call strips. It stays empty when GIO finds no D-Bus name for the error.
CallError error_of(GError* error) {
    GCharPtr remote(g_dbus_error_get_remote_error(error));
    g_dbus_error_strip_remote_error(error);
    return {remote != nullptr ? remote.get() : "", error->message};
}

} // namespace

PrivateBus::PrivateBus() {
    const auto launcher = adopt(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
        G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
    g_subprocess_launcher_set_child_setup(launcher.get(), die_with_parent, nullptr, nullptr);
    GError* raw_error = nullptr;
    // Without forking, the daemon stays the direct child, which the destructor's signal and wait
    // depend on. It prints its address to descriptor 1, the piped stdout.
    daemon_ =
        adopt(g_subprocess_launcher_spawn(launcher.get(), &raw_error, "dbus-daemon", "--session",
                                          "--nofork", "--print-address=1", nullptr));
    GErrorPtr error(raw_error);
    if (daemon_ == nullptr) {
        throw std::runtime_error(std::string("dbus-daemon did not start: ") + error->message);
    }
    const auto lines = adopt(g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_.get())));
    // Blocks until the daemon has printed its address. raw_error is still null here, as GLib
    // requires, since a failed start has already thrown.
    GCharPtr line(g_data_input_stream_read_line(lines.get(), nullptr, nullptr, &raw_error));
    error.reset(raw_error);
    // End of output gives a null line with no error set, so the text does not quote `error`.
    if (line == nullptr) {
        throw std::runtime_error("dbus-daemon printed no address");
    }
    address_ = line.get();
}

// Waiting after the signal reaps the child, so the daemon is gone when the destructor returns.
PrivateBus::~PrivateBus() {
    g_subprocess_send_signal(daemon_.get(), SIGTERM);
    g_subprocess_wait(daemon_.get(), nullptr, nullptr);
}

// Failure is thrown, which lets a fixture connect in its member initialisers.
GObjectPtr<GDBusConnection> PrivateBus::connect() const {
    auto connection = shell::gtk::tray::connect_to_bus(address_);
    if (!connection) {
        throw std::runtime_error("no connection to the test bus: " + connection.error());
    }
    return std::move(*connection);
}

std::expected<VariantPtr, CallError> call(GDBusConnection* connection, const std::string& bus_name,
                                          const char* path, const char* interface,
                                          const char* method, GVariant* parameters) {
    struct Outcome {
        bool done = false;
        VariantPtr reply;
        GErrorPtr error;
    } outcome;
    // The callback writes into `outcome` on this stack frame. The call times out after 10 seconds,
    // well inside the 20 that iterate_until allows, so the callback runs before the frame goes;
    // keep the first limit below the second.
    g_dbus_connection_call(
        connection, bus_name.c_str(), path, interface, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& out = *static_cast<Outcome*>(data);
            GError* raw_error = nullptr;
            out.reply.reset(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
            out.error.reset(raw_error);
            out.done = true;
        },
        &outcome);
    if (!iterate_until([&] { return outcome.done; })) {
        throw std::runtime_error(std::string("no answer to ") + method);
    }
    // The finish call sets either the reply or the error, so no error means there is a reply.
    if (outcome.error != nullptr) {
        return std::unexpected(error_of(outcome.error.get()));
    }
    return std::move(outcome.reply);
}

std::expected<VariantPtr, CallError> get_property(GDBusConnection* connection,
                                                  const std::string& bus_name, const char* path,
                                                  const char* interface, const char* property) {
    auto reply = call(connection, bus_name, path, "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", interface, property));
    if (!reply) {
        return reply;
    }
    GVariant* value = nullptr;
    // Get answers with a variant inside a tuple. This takes out the inner value with a reference
    // of its own, so it outlives the reply.
    g_variant_get(reply->get(), "(v)", &value);
    return VariantPtr(value);
}

// TRUE adds type annotations where the text alone would be ambiguous, hence `uint32 2` and `@as
// []` in expected strings.
std::string print(GVariant* value) {
    const GCharPtr text(g_variant_print(value, TRUE));
    return text.get();
}

SignalRecorder::SignalRecorder(GDBusConnection* connection, const char* sender)
    : connection_(retain(connection)) {
    // The null filters match any path, interface and member, and a null sender matches any sender.
    // Signals sent before this subscription are not seen.
    subscription_ = g_dbus_connection_signal_subscribe(
        connection, sender, nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection* /*connection*/, const gchar* from, const gchar* path,
           const gchar* interface, const gchar* member, GVariant* parameters, gpointer self) {
            static_cast<SignalRecorder*>(self)->signals_.push_back(
                {from, path, interface, member, print(parameters)});
        },
        this, nullptr);
}

SignalRecorder::~SignalRecorder() {
    g_dbus_connection_signal_unsubscribe(connection_.get(), subscription_);
}

bool SignalRecorder::has(const std::string& member) const {
    for (const Signal& signal : signals_) {
        if (signal.member == member) {
            return true;
        }
    }
    return false;
}

void own_name(GDBusConnection* connection, const char* name) {
    // The bus daemon is another process, so a blocking call cannot wait on ourselves.
    GError* raw_error = nullptr;
    const VariantPtr reply(g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name, 4U /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &raw_error));
    const GErrorPtr error(raw_error);
    // Stays 0 when the call fails, so the one test below covers both an error and a name that is
    // already taken; 1 means this connection is now the owner.
    std::uint32_t answer = 0;
    if (reply != nullptr) {
        g_variant_get(reply.get(), "(u)", &answer);
    }
    if (answer != 1) {
        throw std::runtime_error(std::string("could not own the name ") + name);
    }
}

namespace {

// GDBus checks calls against this description before it dispatches them, so on_method can assume
// its one method and a single string argument.
constexpr const char* watcher_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface>
</node>)xml";

} // namespace

// The name is taken last: a client may call as soon as it sees the owner, and by then the object
// and the subscription must be in place.
FakeWatcher::FakeWatcher(const PrivateBus& bus) : connection_(bus.connect()) {
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
    static const GDBusInterfaceVTable vtable{on_method, nullptr, nullptr, {}};
    object_ =
        g_dbus_connection_register_object(connection_.get(), "/StatusNotifierWatcher",
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_name_owner_changed, this,
        nullptr);
    own_name(connection_.get(), "org.kde.StatusNotifierWatcher");
}

// Closing the connection also gives up the watcher's name, which is how clients notice that it
// went.
FakeWatcher::~FakeWatcher() {
    g_dbus_connection_signal_unsubscribe(connection_.get(), subscription_);
    g_dbus_connection_unregister_object(connection_.get(), object_);
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
}

void FakeWatcher::on_method(GDBusConnection* /*connection*/, const gchar* sender,
                            const gchar* /*path*/, const gchar* /*interface*/,
                            const gchar* /*method*/, GVariant* parameters,
                            GDBusMethodInvocation* invocation, gpointer self) {
    const char* service = nullptr;
    // The & borrows the text from `parameters`; the registration stores copies.
    g_variant_get(parameters, "(&s)", &service);
    static_cast<FakeWatcher*>(self)->registrations_.push_back({sender, service});
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void FakeWatcher::on_name_owner_changed(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                                        const gchar* /*path*/, const gchar* /*interface*/,
                                        const gchar* /*signal*/, GVariant* parameters,
                                        gpointer self) {
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    // An empty new owner means that the name left the bus. Unique names such as :1.5 are recorded
    // too, when their connection closes.
    if (*new_owner == '\0') {
        static_cast<FakeWatcher*>(self)->vanished_names_.emplace_back(name);
    }
}

} // namespace zorvia::tray_testing
