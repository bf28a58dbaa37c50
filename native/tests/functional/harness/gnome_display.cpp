/*
 * Runs a headless gnome-shell on two private D-Bus daemons and lets a test watch and drive it. The
 * constructor writes settings and a shell extension to disk, starts the buses and then the shell,
 * joins the session bus and hands over to start_session, which has to finish before input or
 * screenshots work. After that, nearly all operations are blocking D-Bus calls over one shared
 * connection. Window queries send JavaScript to the extension and read the JSON it returns, input
 * goes through a remote desktop session, and images come from the shell's screenshot service as
 * files. stop() takes it all down again, for the destructor as well as for a constructor that
 * fails late.
 */
#include "gnome_display.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdexcept>
#include <thread>
#include <xkbcommon/xkbcommon.h>

#include <gio/gio.h>
#include <nlohmann/json.hpp>

namespace zorvia::functional {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// GNOME Shell loads a user extension only if its folder name, the uuid in its metadata and the
// entry in enabled-extensions agree, so all three are built from this constant.
constexpr const char* extension_uuid = "zorvia-test@quarnelis.com";
// Serves evaluate() as bus name and interface name alike. The script below spells the same name
// and its object path out literally, so a change here has to be made there too.
constexpr const char* probe_name = "com.quarnelis.ZorviaTest";

// The test's own extension: Eval as the shell's own D-Bus interface has it, which stock GNOME
// keeps to its "unsafe mode" (turning that on shows a notification over the top bar).
constexpr const char* extension_js = R"js(const { Gio, GLib, Meta, Shell, St } = imports.gi;
const Main = imports.ui.main;
const Iface = `<node><interface name="com.quarnelis.ZorviaTest">
  <method name="Eval"><arg type="s" direction="in" name="code"/>
    <arg type="b" direction="out"/><arg type="s" direction="out"/></method>
</interface></node>`;
let exported = null;
let owner = 0;
function init() {}
function enable() {
    exported = Gio.DBusExportedObject.wrapJSObject(Iface, {
        Eval(code) {
            try {
                const value = JSON.stringify(eval(code));
                return [true, value === undefined ? 'null' : value];
            } catch (e) {
                return [false, `${e}`];
            }
        },
    });
    exported.export(Gio.DBus.session, '/com/quarnelis/ZorviaTest');
    owner = Gio.bus_own_name_on_connection(Gio.DBus.session, 'com.quarnelis.ZorviaTest',
        Gio.BusNameOwnerFlags.NONE, null, null);
}
function disable() {
    if (owner)
        Gio.bus_unown_name(owner);
    owner = 0;
    exported?.unexport();
    exported = null;
}
)js";

// A bus of the session's own: anyone here may own and call anything, nothing is activated.
std::string bus_config(const std::string& type, const std::filesystem::path& socket) {
    // No service folders are listed, which is why nothing is activated: a name has an owner only
    // after some process on this bus has claimed it.
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>)" +
           type + R"(</type>
  <listen>unix:path=)" +
           socket.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
}

// Parent folders are made first because ofstream does not create them. The temporary stream closes
// at the end of its statement, so the text is written out before a process started next can read
// the file.
void write_file(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Returns only once the daemon's socket exists, so the caller can hand out its address straight
// away. The type also names the files: "session" gives session-bus.conf and session-bus.log.
std::unique_ptr<ChildProcess> start_bus(const std::filesystem::path& folder,
                                        const std::string& type,
                                        const std::filesystem::path& socket) {
    const auto config = folder / (type + "-bus.conf");
    write_file(config, bus_config(type, socket));
    // With --nofork the daemon stays the direct child, so running() and the lifetime of the
    // returned object refer to the process that serves the bus.
    auto daemon = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + config.string()},
        std::map<std::string, std::string>{}, folder / (type + "-bus.log"));
    // The wait also ends when the daemon exits, so a rejected configuration does not cost the full
    // 10 seconds. Since either event ends it, running() is asked once more to tell a started bus
    // from a dead one.
    if (!poll_until([&] { return std::filesystem::exists(socket) || !daemon->running(); }, 10s,
                    20ms) ||
        !daemon->running()) {
        throw std::runtime_error("the " + type + " bus did not start: " + daemon->output());
    }
    return daemon;
}

// The exact spelling is tried first because some keysym names differ only in case: "a" and "A" are
// two symbols. Only when that finds nothing is case ignored, so "return" still finds Return.
unsigned keysym_of(const std::string& name) {
    xkb_keysym_t sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (sym == XKB_KEY_NoSymbol) {
        sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    }
    if (sym == XKB_KEY_NoSymbol) {
        throw std::invalid_argument("no key is named " + name);
    }
    return sym;
}

// The short names are not keysym names themselves and stand for the left-hand keys. Any other name
// goes to keysym_of, so a chord can also hold a key such as Alt_R, and an unknown name throws.
unsigned modifier_keysym(const std::string& name) {
    if (name == "ctrl" || name == "control") {
        return XKB_KEY_Control_L;
    }
    if (name == "shift") {
        return XKB_KEY_Shift_L;
    }
    if (name == "alt") {
        return XKB_KEY_Alt_L;
    }
    if (name == "super") {
        return XKB_KEY_Super_L;
    }
    return keysym_of(name);
}

// The names count as X does, with 2 in the middle and 3 on the right, while the evdev codes have
// right before middle; hence button2 gives the higher code. Every other string, "button1"
// included, means the left button.
int evdev_button(const std::string& button) {
    // BTN_LEFT, BTN_MIDDLE and BTN_RIGHT of linux/input-event-codes.h.
    if (button == "button2") {
        return 0x112;
    }
    if (button == "button3") {
        return 0x111;
    }
    return 0x110;
}

} // namespace

// The order matters: settings and extension are on disk and both buses listen before the shell
// starts, because it reads the former while starting and gets the bus addresses through its
// environment.
GnomeDisplay::GnomeDisplay(const std::filesystem::path& folder, double scale)
    : folder_(folder), runtime_(folder / "runtime"), data_home_(folder / "data") {
    std::filesystem::create_directories(runtime_);
    // The XDG base directory rules ask for a runtime folder that only its owner can enter, which
    // is mode 0700.
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(data_home_);
    // A scale counts as whole within 0.01, which absorbs floating-point noise: 2.0 is 0 away from
    // its nearest integer, 1.25 is 0.25 away and so fractional.
    const bool fractional = std::abs(scale - std::round(scale)) > 0.01;
    // Settings through GLib's key file backend, in the session's own folder: no dconf.
    std::string settings = "[org/gnome/desktop/interface]\nenable-animations=false\n\n"
                           "[org/gnome/desktop/session]\nidle-delay=uint32 0\n\n"
                           "[org/gnome/desktop/screensaver]\nlock-enabled=false\n\n"
                           "[org/gnome/shell]\nwelcome-dialog-last-shown-version='99'\n"
                           "disable-user-extensions=false\n"
                           "enabled-extensions=['" +
                           std::string(extension_uuid) + "']\n";
    // Without this feature mutter offers whole scales only, and apply_scale would then find no
    // match for one such as 1.25.
    if (fractional) {
        settings += "\n[org/gnome/mutter]\nexperimental-features=['scale-monitor-framebuffer']\n";
    }
    // The keyfile backend looks for this path below XDG_CONFIG_HOME, which the shell's environment
    // sets to the same config folder.
    write_file(folder / "config/glib-2.0/settings/keyfile", settings);
    const auto extension = data_home_ / "gnome-shell/extensions" / extension_uuid;
    write_file(extension / "metadata.json",
               json({{"uuid", extension_uuid},
                     {"name", "Zorvia test probe"},
                     {"description", "Reads the shell's state for Zorvia's functional tests"},
                     {"shell-version", {"43"}}})
                   .dump());
    write_file(extension / "extension.js", extension_js);
    // As for a user who has seen it once: the notice that the screen cannot lock without GDM.
    write_file(data_home_ / "gnome-shell/lock-warning-shown", "");

    // A Unix socket address on Linux holds a path of about 100 bytes, so the session's folder must
    // not be nested too deeply.
    const auto system_socket = folder / "system_bus";
    const auto session_socket = folder / "session_bus";
    system_bus_daemon_ = start_bus(folder, "system", system_socket);
    session_bus_daemon_ = start_bus(folder, "session", session_socket);
    system_bus_ = "unix:path=" + system_socket.string();
    session_bus_ = "unix:path=" + session_socket.string();

    // Its virtual monitor has the physical size that makes 1600 x 1000 logical pixels at the
    // scale; mutter starts it at scale 1, the display then applies the wanted one.
    const std::string monitor = std::to_string(static_cast<int>(std::lround(width * scale))) + "x" +
                                std::to_string(static_cast<int>(std::lround(height * scale)));
    // Mapped to an ordinary user id in a namespace of its own, as for sway: GNOME is not made to
    // run as root.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"unshare", "--user", "--map-user=1000", "--map-group=1000", "--",
                                 "gnome-shell", "--headless", "--wayland", "--no-x11",
                                 "--virtual-monitor", monitor},
        std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime_.string()},
                                           {"HOME", (folder / "home").string()},
                                           {"XDG_CONFIG_HOME", (folder / "config").string()},
                                           {"XDG_DATA_HOME", data_home_.string()},
                                           {"XDG_CACHE_HOME", (folder / "cache").string()},
                                           {"XDG_SESSION_TYPE", "wayland"},
                                           {"XDG_CURRENT_DESKTOP", "GNOME"},
                                           {"GSETTINGS_BACKEND", "keyfile"},
                                           {"DBUS_SYSTEM_BUS_ADDRESS", system_bus_},
                                           {"DBUS_SESSION_BUS_ADDRESS", session_bus_},
                                           {"NO_AT_BRIDGE", "1"},
                                           {"WAYLAND_DISPLAY", ""},
                                           {"DISPLAY", ""}},
        folder / "gnome-shell.log");

    GError* error = nullptr;
    // A connection of its own to an explicit address, since the process-wide one would follow the
    // test's own environment to another bus. Both flags are needed: the first authenticates as a
    // client, the second sends the greeting that a bus daemon expects before any other call.
    bus_ = g_dbus_connection_new_for_address_sync(
        session_bus_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus_ == nullptr) {
        // The text belongs to the GError, so it is copied before the error is freed.
        const std::string message = error->message;
        g_error_free(error);
        stop();
        throw std::runtime_error("cannot join the session bus: " + message);
    }
    // C++ does not run the destructor of an object whose constructor throws, so stop() is called
    // by hand here; otherwise the raw connection would leak.
    try {
        start_session(scale);
    } catch (...) {
        stop();
        throw;
    }
}

// Each step relies on the one before it. The scale comes before the pointer is placed, since that
// position is in logical pixels, and the remote desktop session comes before any key. A step that
// fails throws, and the constructor then cleans up.
void GnomeDisplay::start_session(double scale) {
    // The shell takes screenshots only for the names it knows, GNOME's screenshot tool's among
    // them.
    if (GVariant* owned =
            call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "RequestName", g_variant_new("(su)", "org.gnome.Screenshot", 4U))) {
        // The reply's result code is not looked at. If the name was not granted, it shows at the
        // end of this method, where the trial capture keeps failing until its wait runs out.
        g_variant_unref(owned);
    }

    // Always throws, and the code below counts on that: what follows a check does not test the
    // same condition again. The shell's output is read at the moment of failure, so the message
    // carries its latest lines.
    const auto fail = [this](const std::string& what) {
        throw std::runtime_error("gnome-shell " + what + ": " + server_->output());
    };
    // The shell is up once its Wayland socket is there and the extensions it loads last answer.
    if (!poll_until(
            [&] {
                // The shell picks the socket's number itself, so the folder is searched rather
                // than a name assumed. The lock file next to it, such as wayland-0.lock, shares
                // the prefix and has to be skipped.
                for (const auto& entry : std::filesystem::directory_iterator(runtime_)) {
                    const auto name = entry.path().filename().string();
                    if (name.starts_with("wayland-") && !name.ends_with(".lock")) {
                        socket_ = entry.path().string();
                    }
                }
                // The extension is not asked until a socket is found. Only the presence of an
                // answer counts: while nobody owns the probe's name the call fails and evaluate
                // gives none.
                return !socket_.empty() && evaluate("1").has_value();
            },
            60s, 100ms) ||
        !server_->running()) {
        fail("did not start");
    }
    // At scale 1 there is nothing to apply, and scale_ keeps its initial 1.0.
    if (std::abs(scale - 1.0) > 0.01) {
        apply_scale(scale);
    }
    // It shows the overview once it has started, as after a login; a user leaves it for the
    // desktop.
    if (!poll_until([this] { return evaluate("Main.layoutManager._startingUp") == "false"; },
                    30s)) {
        fail("did not finish starting");
    }
    if (GVariant* set =
            call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set",
                 g_variant_new("(ssv)", "org.gnome.Shell", "OverviewActive",
                               g_variant_new_boolean(FALSE)))) {
        g_variant_unref(set);
    }
    const auto in_overview = [this] {
        // evaluate returns JSON text, so the comparison is with the word "false". A missing answer
        // is unequal to it too and therefore counts as still being in the overview, which keeps
        // the caller waiting.
        return evaluate("Main.overview.visible || Main.overview.animationInProgress") != "false";
    };
    if (!poll_until([&] { return !in_overview(); }, 20s)) {
        fail("stays in the overview");
    }
    // Keys and the pointer go through a remote desktop session, as GNOME's remote desktop and
    // its test tools drive it.
    GVariant* created = call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                             "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr);
    if (created == nullptr) {
        fail("gives no remote desktop session");
    }
    // The format "&o" lends a pointer into the reply, so the path is copied into remote_session_
    // before the reply is released.
    const char* path = nullptr;
    g_variant_get(created, "(&o)", &path);
    remote_session_ = path;
    g_variant_unref(created);
    // Mutter refuses input events on a session that has not been started, so this precedes the
    // first key.
    remote("Start", nullptr);
    // The session's keyboard joins the seat with its first key: until then a new window, though
    // the shell focuses it, gets no keyboard focus (GTK sees itself inactive) and loses the first
    // keys typed. A tap of Shift and a move of the pointer to the output's bottom-left corner
    // make them devices that are there from the start, as a desktop's own are.
    key(XKB_KEY_Shift_L, true);
    key(XKB_KEY_Shift_L, false);
    move_pointer(8, height - 8);
    // Screenshots answer once the shell has seen this connection take the screenshot tool's name.
    if (!poll_until([this] { return capture({0, 0, 1, 1}).has_value(); }, 20s)) {
        fail("takes no screenshot");
    }
}

GnomeDisplay::~GnomeDisplay() {
    stop();
}

// The remote session is ended while the connection is still open, and the buses go last because
// the shell and this connection are their clients. Failed calls are ignored here, as this also
// runs from the destructor and the shell may already be gone.
void GnomeDisplay::stop() {
    if (bus_ != nullptr) {
        // The path is empty when starting up failed before the session was created; then there is
        // nothing to end.
        if (!remote_session_.empty()) {
            if (GVariant* stopped =
                    call("org.gnome.Mutter.RemoteDesktop", remote_session_.c_str(),
                         "org.gnome.Mutter.RemoteDesktop.Session", "Stop", nullptr)) {
                g_variant_unref(stopped);
            }
            remote_session_.clear();
        }
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        // Closing does not give up the reference, so it is dropped separately. The null pointer
        // then marks the connection as gone.
        g_object_unref(bus_);
        bus_ = nullptr;
    }
    if (server_) {
        server_->kill_group();
    }
    session_bus_daemon_.reset();
    system_bus_daemon_.reset();
}

// The display is given as a bare name such as wayland-0, which clients look up in XDG_RUNTIME_DIR,
// so the two entries belong together. Bus addresses are not part of this set; session_environment
// has them.
std::map<std::string, std::string> GnomeDisplay::client_environment() const {
    // As a GNOME session gives its programs. Accessibility stays on, as on the desktops people
    // use: it changes the window's timing.
    return {{"XDG_RUNTIME_DIR", runtime_.string()},
            {"WAYLAND_DISPLAY", std::filesystem::path(socket_).filename().string()},
            {"GDK_BACKEND", "wayland"},
            {"XDG_SESSION_TYPE", "wayland"},
            {"XDG_CURRENT_DESKTOP", "GNOME"},
            {"DISPLAY", ""},
            {"GTK_A11Y", ""},
            {"NO_AT_BRIDGE", ""}};
}

// Here WAYLAND_DISPLAY is the socket's full path, which libwayland accepts as it stands, without
// joining it to the runtime folder.
std::map<std::string, std::string> GnomeDisplay::session_environment() const {
    return {{"WAYLAND_DISPLAY", socket_},
            {"XDG_RUNTIME_DIR", runtime_.string()},
            {"XDG_CURRENT_DESKTOP", "GNOME"},
            {"DBUS_SESSION_BUS_ADDRESS", session_bus_},
            {"DBUS_SYSTEM_BUS_ADDRESS", system_bus_},
            {"DISPLAY", ""}};
}

// A null result means the call failed, with the reason in error_text if the caller passed one. Any
// other result belongs to the caller, who has to unref it. Parameters fresh from g_variant_new are
// floating and are consumed by the call, so callers do not release them; null stands for no
// arguments.
GVariant* GnomeDisplay::call(const char* destination, const char* path, const char* interface,
                             const char* method, GVariant* parameters, std::string* error_text) {
    GError* error = nullptr;
    // Blocks for up to 20000 ms. One unanswered call can therefore outlast a shorter poll_until
    // around it.
    GVariant* reply =
        g_dbus_connection_call_sync(bus_, destination, path, interface, method, parameters, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &error);
    if (reply == nullptr) {
        if (error_text != nullptr) {
            *error_text = error->message;
        }
        g_error_free(error);
    }
    return reply;
}

// The extension answers with a flag and a text, which is JSON on success: "1+1" gives 2, a string
// comes back with its quotes, and undefined comes back as null. A failed call and a script that
// threw both give none, and the thrown message is dropped.
std::optional<std::string> GnomeDisplay::evaluate(const std::string& code) {
    GVariant* reply = call(probe_name, "/com/quarnelis/ZorviaTest", probe_name, "Eval",
                           g_variant_new("(s)", code.c_str()));
    if (reply == nullptr) {
        return std::nullopt;
    }
    gboolean ok = FALSE;
    const char* text = nullptr;
    // "&s" lends a pointer into the reply, so the text is copied into result before the reply is
    // released.
    g_variant_get(reply, "(b&s)", &ok, &text);
    std::optional<std::string> result;
    if (ok != FALSE) {
        result = text;
    }
    g_variant_unref(reply);
    return result;
}

// Asks the bus daemon rather than the shell, so it covers any client on the session bus. A failed
// call reads as not owned.
bool GnomeDisplay::bus_name_has_owner(const std::string& name) {
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", name.c_str()));
    if (reply == nullptr) {
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

// Reads mutter's state, picks the current mode and the nearest offered scale, applies them and
// waits until the shell reports the new logical size. Each failure throws, and scale_ is set last,
// so scale() does not report a value that was never confirmed.
void GnomeDisplay::apply_scale(double wanted) {
    GVariant* state = call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                           "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr);
    if (state == nullptr) {
        throw std::runtime_error("mutter tells no monitor state");
    }
    // (u a((ssss) a(siiddada{sv}) a{sv}) a(iiduba(ssss)a{sv}) a{sv}): the serial, then the one
    // virtual monitor, its current mode and the supported scale nearest the wanted one.
    guint32 serial = 0;
    // The serial identifies this state of the monitors. It is sent back with the new
    // configuration, and mutter rejects one built on an outdated state.
    g_variant_get_child(state, 0, "u", &serial);
    GVariant* monitors = g_variant_get_child_value(state, 1);
    GVariant* monitor = g_variant_get_child_value(monitors, 0);
    GVariant* spec = g_variant_get_child_value(monitor, 0);
    const char* connector = nullptr;
    g_variant_get_child(spec, 0, "&s", &connector);
    // A copy, because connector points into spec, which is released long before the name is used.
    const std::string connector_name = connector;
    GVariant* modes = g_variant_get_child_value(monitor, 1);
    std::string mode_id;
    double chosen = 1.0;
    for (gsize i = 0; i < g_variant_n_children(modes); ++i) {
        GVariant* mode = g_variant_get_child_value(modes, i);
        GVariant* scales = g_variant_get_child_value(mode, 5);
        GVariant* properties = g_variant_get_child_value(mode, 6);
        gboolean current = FALSE;
        // The lookup leaves current at FALSE when a mode lacks the property, so other modes are
        // passed over.
        g_variant_lookup(properties, "is-current", "b", &current);
        if (current != FALSE) {
            const char* id = nullptr;
            g_variant_get_child(mode, 0, "&s", &id);
            mode_id = id;
            for (gsize j = 0; j < g_variant_n_children(scales); ++j) {
                double offered = 0;
                g_variant_get_child(scales, j, "d", &offered);
                // Only a strictly nearer scale replaces the choice, which starts at 1.0. With 1.25
                // wanted and 1, 1.25 and 1.5 offered, 1 ties at 0.25 and changes nothing, 1.25
                // wins with a distance of 0, and 1.5 is farther away again.
                if (std::abs(offered - wanted) < std::abs(chosen - wanted)) {
                    chosen = offered;
                }
            }
        }
        // Each child value fetched above is a reference of its own, so each has to be released in
        // every round.
        g_variant_unref(properties);
        g_variant_unref(scales);
        g_variant_unref(mode);
    }
    g_variant_unref(modes);
    g_variant_unref(spec);
    g_variant_unref(monitor);
    g_variant_unref(monitors);
    g_variant_unref(state);
    // Mutter may offer a fractional scale slightly off the round number so that the logical size
    // comes out whole. A difference of up to 0.01 is accepted, and the offered value, not the
    // wanted one, is sent.
    if (std::abs(chosen - wanted) > 0.01) {
        throw std::runtime_error("mutter offers no scale " + std::to_string(wanted) +
                                 " for its monitor");
    }
    // Temporary (method 1): applied at once, with no dialog asking to keep it.
    GVariantBuilder monitors_builder;
    g_variant_builder_init(&monitors_builder, G_VARIANT_TYPE("a(ssa{sv})"));
    g_variant_builder_add(&monitors_builder, "(ss@a{sv})", connector_name.c_str(), mode_id.c_str(),
                          g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    GVariantBuilder logical;
    g_variant_builder_init(&logical, G_VARIANT_TYPE("a(iiduba(ssa{sv}))"));
    // One logical monitor at the origin, untransformed and primary, holding the single monitor
    // built above. Ending the inner builder here hands its contents to the outer one.
    g_variant_builder_add(&logical, "(iidub@a(ssa{sv}))", 0, 0, chosen, 0U, TRUE,
                          g_variant_builder_end(&monitors_builder));
    std::string error;
    GVariant* applied = call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                             "org.gnome.Mutter.DisplayConfig", "ApplyMonitorsConfig",
                             g_variant_new("(uu@a(iiduba(ssa{sv}))@a{sv})", serial, 1U,
                                           g_variant_builder_end(&logical),
                                           g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                             &error);
    if (applied == nullptr) {
        throw std::runtime_error("mutter did not apply scale " + std::to_string(chosen) + ": " +
                                 error);
    }
    g_variant_unref(applied);
    // Written exactly as JSON.stringify prints an array, without a space after the comma:
    // "[1600,1000]". At scale 1.25 that is a mode of 2000 x 1250 physical pixels.
    const std::string size = "[" + std::to_string(width) + "," + std::to_string(height) + "]";
    if (!poll_until(
            [this, &size] {
                return evaluate("[global.screen_width, global.screen_height]") == size;
            },
            20s)) {
        throw std::runtime_error("the output did not become " + size + " logical pixels");
    }
    scale_ = chosen;
}

// Needs the session path that start_session stores. Unlike call(), it throws with mutter's reason,
// so a refused event stops the test at that event.
void GnomeDisplay::remote(const char* method, GVariant* parameters) {
    std::string error;
    GVariant* reply = call("org.gnome.Mutter.RemoteDesktop", remote_session_.c_str(),
                           "org.gnome.Mutter.RemoteDesktop.Session", method, parameters, &error);
    if (reply == nullptr) {
        throw std::runtime_error(std::string("remote desktop ") + method + ": " + error);
    }
    g_variant_unref(reply);
}

// Matches the exact title among normal windows, so a menu or dialog of the same title does not
// count; the first match wins. Dumping the title as JSON yields a quoted and escaped literal, so a
// title containing quotes does not break the script.
std::optional<GnomeDisplay::Rect> GnomeDisplay::window_rect(const std::string& title) {
    const auto text = evaluate(
        "global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() === " +
        json(title).dump() +
        " && w.get_window_type() === Meta.WindowType.NORMAL).map(w => { const r = "
        "w.get_frame_rect(); return [r.x, r.y, r.width, r.height]; })");
    if (!text) {
        return std::nullopt;
    }
    // The last argument makes bad input a discarded value instead of an exception. A text of
    // [[10,40,800,600]] gives that rectangle, while [] means no such window.
    const auto rects = json::parse(*text, nullptr, false);
    if (rects.is_discarded() || !rects.is_array() || rects.empty()) {
        return std::nullopt;
    }
    const auto& r = rects.front();
    return Rect{r[0], r[1], r[2], r[3]};
}

// A window can be listed before it has a real size, so a frame no more than one pixel wide is
// treated as not there yet.
std::optional<GnomeDisplay::Rect> GnomeDisplay::wait_for_window(const std::string& title,
                                                                std::chrono::milliseconds timeout) {
    std::optional<Rect> found;
    poll_until([&] { return (found = window_rect(title)) && found->width > 1; }, timeout, 50ms);
    // The last attempt may have left such a tiny frame in found when time ran out, so the width is
    // checked again.
    return found && found->width > 1 ? found : std::nullopt;
}

// The script's result is a bare number, so "2" parses to 2. No answer reads as 0, which a caller
// waiting for a window to vanish should bear in mind.
int GnomeDisplay::count_windows(const std::string& title) {
    const auto text =
        evaluate("global.get_window_actors().filter(a => a.meta_window.get_title() === " +
                 json(title).dump() +
                 " && a.meta_window.get_window_type() === Meta.WindowType.NORMAL)"
                 ".length");
    return text ? std::stoi(*text) : 0;
}

// With no focused window the optional chaining yields undefined, which equals no title, so the
// script still answers false instead of throwing.
bool GnomeDisplay::is_focused(const std::string& title) {
    return evaluate("global.display.focus_window?.get_title() === " + json(title).dump()) == "true";
}

// Places every window of that title but checks only the one window_rect finds. Should the shell
// hold the window elsewhere, the position never matches and the result is false after 5 seconds.
bool GnomeDisplay::move_window(const std::string& title, int x, int y) {
    const std::string move =
        "global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() === " +
        json(title).dump() + ").forEach(w => w.move_frame(true, " + std::to_string(x) + ", " +
        std::to_string(y) + "))";
    // Asked again until it holds: a window the shell is still placing may be put back.
    return poll_until(
        [&] {
            // The position is read before a move is asked for, so a window already in place is
            // left alone and each request has 200 ms to take effect.
            const auto rect = window_rect(title);
            if (rect && rect->x == x && rect->y == y) {
                return true;
            }
            evaluate(move);
            return false;
        },
        5s, 200ms);
}

// Only asks the window to close and returns at once; the client still has to act on it. A caller
// that needs it gone can poll count_windows.
void GnomeDisplay::close_window(const std::string& title) {
    evaluate("global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() === " +
             json(title).dump() + ").forEach(w => w.delete(global.get_current_time()))");
}

std::optional<GnomeDisplay::Image> GnomeDisplay::capture(const Rect& area) {
    const auto file = folder_ / "capture.png";
    // Removes the picture of an earlier capture, so that it cannot be taken for this one.
    std::filesystem::remove(file);
    GVariant* reply = call(
        "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
        "ScreenshotArea",
        g_variant_new("(iiiibs)", area.x, area.y, area.width, area.height, FALSE, file.c_str()));
    if (reply == nullptr) {
        return std::nullopt;
    }
    gboolean ok = FALSE;
    // The shell can reply and still report failure, so the flag matters as well as the reply. The
    // null skips the returned file name, which is already known.
    g_variant_get(reply, "(bs)", &ok, nullptr);
    g_variant_unref(reply);
    if (ok == FALSE) {
        return std::nullopt;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    if (pixbuf == nullptr) {
        return std::nullopt;
    }
    // The size comes from the file and not from area, because area is in logical pixels and the
    // picture in physical ones.
    Image image{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), {}};
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    image.rgba.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Rows are reached through the stride because a pixbuf may pad them: 101 pixels of 3
            // channels take 303 bytes, while the next row starts at 304. The result has no such
            // padding and 4 bytes for each pixel.
            const guchar* sample = pixels + (static_cast<std::ptrdiff_t>(y) * stride) +
                                   (static_cast<std::ptrdiff_t>(x) * channels);
            image.rgba.append(reinterpret_cast<const char*>(sample), 3);
            // A picture without an alpha channel is stored as fully opaque, so callers can rely on
            // four channels.
            image.rgba.push_back(static_cast<char>(channels == 4 ? sample[3] : 255));
        }
    }
    // The pixels were only borrowed from the pixbuf, so it has to live until the copy is complete.
    g_object_unref(pixbuf);
    return image;
}

// The shell writes the file, so the path should be absolute. A failure is not reported; the file
// is then simply missing. The two flags leave out the pointer and the flash.
void GnomeDisplay::screenshot(const std::filesystem::path& file) {
    GVariant* reply = call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                           "org.gnome.Shell.Screenshot", "Screenshot",
                           g_variant_new("(bbs)", FALSE, FALSE, file.c_str()));
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
}

void GnomeDisplay::screenshot(const std::filesystem::path& file, const Rect& area) {
    GVariant* reply = call(
        "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
        "ScreenshotArea",
        g_variant_new("(iiiibs)", area.x, area.y, area.width, area.height, FALSE, file.c_str()));
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
}

void GnomeDisplay::move_pointer(int x, int y) {
    // Mutter moves a remote pointer to absolute places only within a screen cast stream, which
    // needs PipeWire: relative moves, from where the shell says the pointer is, reach it too.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each round measures the remaining distance afresh. From (100, 100) to (8, 992) it sends
        // (-92, 892), and the next round corrects whatever is left. After five rounds, or without
        // an answer, it returns without an error, so arrival is not guaranteed.
        const auto text = evaluate("global.get_pointer()");
        const auto at = text ? json::parse(*text, nullptr, false) : json();
        if (!at.is_array()) {
            break;
        }
        const int dx = x - at[0].get<int>();
        const int dy = y - at[1].get<int>();
        if (dx == 0 && dy == 0) {
            return;
        }
        remote("NotifyPointerMotionRelative",
               g_variant_new("(dd)", static_cast<double>(dx), static_cast<double>(dy)));
        // Lets the shell handle the motion before its position is read again; otherwise the same
        // distance could be sent twice.
        std::this_thread::sleep_for(20ms);
    }
}

// Sends the distance once and does not check where the pointer ends up, unlike move_pointer.
void GnomeDisplay::move_pointer_by(int dx, int dy) {
    remote("NotifyPointerMotionRelative",
           g_variant_new("(dd)", static_cast<double>(dx), static_cast<double>(dy)));
}

// The button stays down until release_button is called with the same name, so a drag is a press,
// some moves and a release.
void GnomeDisplay::press_button(const std::string& button) {
    remote("NotifyPointerButton", g_variant_new("(ib)", evdev_button(button), TRUE));
}

void GnomeDisplay::release_button(const std::string& button) {
    remote("NotifyPointerButton", g_variant_new("(ib)", evdev_button(button), FALSE));
}

void GnomeDisplay::click(int x, int y, const std::string& button) {
    // A button event carries no position and lands wherever the pointer is, so the pointer has to
    // move first.
    move_pointer(x, y);
    std::this_thread::sleep_for(50ms);
    press_button(button);
    std::this_thread::sleep_for(50ms);
    release_button(button);
}

// Each press needs its release, or the shell goes on treating the key as held.
void GnomeDisplay::key(unsigned keysym, bool pressed) {
    remote("NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, pressed ? TRUE : FALSE));
}

void GnomeDisplay::type(const std::string& text) {
    // Mutter finds the key for each symbol, with the shift level it needs.
    for (const unsigned char c : text) {
        // Each byte is taken as one code point, so 'a' (0x61) gives the symbol for a. The text has
        // to be ASCII for bytes and characters to agree.
        const unsigned sym = xkb_utf32_to_keysym(c);
        key(sym, true);
        key(sym, false);
        std::this_thread::sleep_for(30ms);
    }
}

// Plays the chords one after another. "ctrl+shift+a" splits at positions 4 and 10 into Control_L,
// Shift_L and a; the last part is looked up as a plain key, the parts before it as modifiers.
void GnomeDisplay::press(const std::vector<std::string>& keys) {
    for (const auto& chord : keys) {
        std::vector<unsigned> held;
        std::size_t start = 0;
        while (true) {
            const auto plus = chord.find('+', start);
            // A plus in the last position does not split the chord, which would leave an empty key
            // name. The plus key can be given by its own name, as in "ctrl+plus".
            if (plus == std::string::npos || plus == chord.size() - 1) {
                held.push_back(keysym_of(chord.substr(start)));
                break;
            }
            held.push_back(modifier_keysym(chord.substr(start, plus - start)));
            start = plus + 1;
        }
        // All names are resolved before the first key goes down, so an unknown name throws without
        // leaving a modifier held.
        for (const unsigned sym : held) {
            key(sym, true);
        }
        // Released in reverse order, so the modifiers still apply when the main key comes up.
        for (auto sym = held.rbegin(); sym != held.rend(); ++sym) {
            key(*sym, false);
        }
        std::this_thread::sleep_for(40ms);
    }
}

// The function wrapper lets several statements yield one value for the extension to return. A
// hidden menu or no focused application gives an empty string in its place. No answer gives two
// empty strings, so it looks the same as nothing being focused.
GnomeDisplay::TopBarApp GnomeDisplay::top_bar_app() {
    const auto text = evaluate(
        "(() => { const menu = Main.panel.statusArea.appMenu; const app = "
        "Shell.WindowTracker.get_default().focus_app; return [menu.visible && menu._label ? "
        "menu._label.text : '', app ? app.get_id() : '']; })()");
    const auto parsed = text ? json::parse(*text, nullptr, false) : json();
    if (!parsed.is_array()) {
        return {};
    }
    return {parsed[0], parsed[1]};
}

} // namespace zorvia::functional
