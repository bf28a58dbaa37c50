#pragma once

#include <cstdint>
#include <optional>

#include <gio/gio.h>

#include "private_bus.hpp"

namespace zorvia::appearance_testing {

// A stand-in for the desktop's settings portal on a test bus: owns the portal's name and answers
// "org.freedesktop.appearance" "color-scheme" as a portal of the given interface version does
// (version 1 knows only Read, which boxes the value twice). Without a colour scheme it answers as
// a portal whose backend has no such setting.
class FakeSettingsPortal {
public:
    FakeSettingsPortal(const tray_testing::PrivateBus& bus, std::uint32_t version,
                       std::optional<std::uint32_t> color_scheme);
    FakeSettingsPortal(const FakeSettingsPortal&) = delete;
    FakeSettingsPortal& operator=(const FakeSettingsPortal&) = delete;
    ~FakeSettingsPortal();

    // Changes the setting and sends SettingChanged, as the portal does when the desktop's changes.
    void set_color_scheme(std::uint32_t value);
    int reads() const { return reads_; }

private:
    static void on_method(GDBusConnection* connection, const gchar* sender, const gchar* path,
                          const gchar* interface, const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer self);

    tray_testing::GObjectPtr<GDBusConnection> connection_;
    guint object_ = 0;
    std::uint32_t version_;
    std::optional<std::uint32_t> color_scheme_;
    int reads_ = 0;
};

} // namespace zorvia::appearance_testing
