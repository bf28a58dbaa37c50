#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/tray/gvariant_ptr.hpp"

namespace zorvia::tray_testing {

using shell::gtk::GObjectPtr;
using shell::gtk::tray::VariantPtr;

// Runs the main context until `done` holds; false when it still does not after `limit` (which
// only bounds a hang).
bool iterate_until(const std::function<bool()>& done,
                   std::chrono::seconds limit = std::chrono::seconds(20));

// A dbus-daemon of the test's own, stopped with the object (and with the test process).
class PrivateBus {
public:
    PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus();

    const std::string& address() const { return address_; }
    // A new client connection to this bus.
    GObjectPtr<GDBusConnection> connect() const;

private:
    GObjectPtr<GSubprocess> daemon_;
    std::string address_;
};

// A D-Bus error as the caller sees it: its name, and the message without the name prefix.
struct CallError {
    std::string name;
    std::string message;
};

// Calls a method and runs the main context until the answer arrives (the callee may live in this
// very process, so a blocking call would wait on itself).
std::expected<VariantPtr, CallError> call(GDBusConnection* connection, const std::string& bus_name,
                                          const char* path, const char* interface,
                                          const char* method, GVariant* parameters);

// Reads one property through org.freedesktop.DBus.Properties.Get; the value, unboxed.
std::expected<VariantPtr, CallError> get_property(GDBusConnection* connection,
                                                  const std::string& bus_name, const char* path,
                                                  const char* interface, const char* property);

std::string print(GVariant* value);

// Takes a well-known name for `connection`, as the desktop service it stands in for; throws when
// another connection has it.
void own_name(GDBusConnection* connection, const char* name);

// Every signal on one connection, in arrival order.
class SignalRecorder {
public:
    struct Signal {
        std::string sender;
        std::string path;
        std::string interface;
        std::string member;
        std::string parameters; // printed
    };

    explicit SignalRecorder(GDBusConnection* connection, const char* sender = nullptr);
    SignalRecorder(const SignalRecorder&) = delete;
    SignalRecorder& operator=(const SignalRecorder&) = delete;
    ~SignalRecorder();

    const std::vector<Signal>& signals() const { return signals_; }
    bool has(const std::string& member) const;
    void clear() { signals_.clear(); }

private:
    GObjectPtr<GDBusConnection> connection_;
    guint subscription_ = 0;
    std::vector<Signal> signals_;
};

// A stand-in for a desktop's StatusNotifierWatcher: owns the watcher's name on its own connection
// and records who registered which item.
class FakeWatcher {
public:
    explicit FakeWatcher(const PrivateBus& bus);
    FakeWatcher(const FakeWatcher&) = delete;
    FakeWatcher& operator=(const FakeWatcher&) = delete;
    // Leaves the bus, as a watcher that exits does.
    ~FakeWatcher();

    struct Registration {
        std::string sender;
        std::string service;
    };
    const std::vector<Registration>& registrations() const { return registrations_; }
    // Names that left the bus while the watcher ran (NameOwnerChanged to no owner).
    const std::vector<std::string>& vanished_names() const { return vanished_names_; }
    GDBusConnection* connection() const { return connection_.get(); }

private:
    static void on_method(GDBusConnection* connection, const gchar* sender, const gchar* path,
                          const gchar* interface, const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer self);
    static void on_name_owner_changed(GDBusConnection* connection, const gchar* sender,
                                      const gchar* path, const gchar* interface,
                                      const gchar* signal, GVariant* parameters, gpointer self);

    GObjectPtr<GDBusConnection> connection_;
    guint object_ = 0;
    guint subscription_ = 0;
    std::vector<Registration> registrations_;
    std::vector<std::string> vanished_names_;
};

} // namespace zorvia::tray_testing
