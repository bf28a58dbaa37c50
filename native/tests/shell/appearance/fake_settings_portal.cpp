/*
 * Plays the settings portal over D-Bus from inside the test process. The constructor puts an
 * object on its own connection to the private bus and then takes the portal's name; from there on,
 * calls from clients reach on_method, which answers from the stored colour scheme.
 * set_color_scheme changes that same value and announces it with a signal. Calls are delivered
 * through the main context of the thread that built the portal, so a test must keep iterating that
 * context or its requests go unanswered.
 */
#include "fake_settings_portal.hpp"

#include <string>

namespace zorvia::appearance_testing {
namespace {

// Declares the methods for both portal versions, because GDBus itself turns away a method that is
// not listed here. What a version 1 portal lacks is refused in on_method instead.
constexpr const char* portal_xml = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll"><arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GError**, gpointer self) {
    return g_variant_new_uint32(*static_cast<std::uint32_t*>(self));
}

} // namespace

FakeSettingsPortal::FakeSettingsPortal(const tray_testing::PrivateBus& bus, std::uint32_t version,
                                       std::optional<std::uint32_t> color_scheme)
    : connection_(bus.connect()), version_(version), color_scheme_(color_scheme) {
    // Parsed once and kept for the life of the process, so portals built one after another share
    // the description.
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(portal_xml, nullptr);
    static const GDBusInterfaceVTable vtable{on_method, get_property, nullptr, {}};
    // The object is registered before the name is taken, so a client that sees the name appear
    // finds something to talk to.
    object_ =
        g_dbus_connection_register_object(connection_.get(), "/org/freedesktop/portal/desktop",
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
    tray_testing::own_name(connection_.get(), "org.freedesktop.portal.Desktop");
}

// The registration holds a bare pointer to this portal, so it has to go first. Closing the
// connection then makes the bus release the portal's name.
FakeSettingsPortal::~FakeSettingsPortal() {
    g_dbus_connection_unregister_object(connection_.get(), object_);
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
}

void FakeSettingsPortal::set_color_scheme(std::uint32_t value) {
    // Stored before the signal goes out, so a client that reads again on hearing it gets the new
    // value. This also gives a setting to a portal that was built without one.
    color_scheme_ = value;
    g_dbus_connection_emit_signal(connection_.get(), nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                "color-scheme", g_variant_new_uint32(value)),
                                  nullptr);
    // Emitting merely queues the message; the flush blocks until it has been written to the bus.
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

void FakeSettingsPortal::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* method, GVariant* parameters,
                                   GDBusMethodInvocation* invocation, gpointer data) {
    auto& self = *static_cast<FakeSettingsPortal*>(data);
    const std::string name = method;
    if ((name == "ReadOne" && self.version_ < 2) || name == "ReadAll") {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", "No such method");
        return;
    }
    // Counts Read and ReadOne calls, including those about to be answered with NotFound, but not
    // the ones refused above as unknown methods.
    ++self.reads_;
    const char* name_space = nullptr;
    const char* key = nullptr;
    // The "&s" form lends pointers into parameters, so the two strings are not freed and must not
    // be kept beyond this call.
    g_variant_get(parameters, "(&s&s)", &name_space, &key);
    if (!self.color_scheme_ || std::string(name_space) != "org.freedesktop.appearance" ||
        std::string(key) != "color-scheme") {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
        return;
    }
    GVariant* value = g_variant_new_uint32(*self.color_scheme_);
    // The reply below adds one box by itself. With a value of 1, ReadOne thus sends a box holding
    // 1, and Read a box holding a box holding 1.
    if (name == "Read") {
        value = g_variant_new_variant(value);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

} // namespace zorvia::appearance_testing
