#pragma once

#include <memory>
#include <string>

#include <glib.h>

namespace zorvia::shell::gtk::tray {

struct GVariantUnref {
    void operator()(GVariant* value) const {
        if (value != nullptr) {
            g_variant_unref(value);
        }
    }
};

// Owns one full (never floating) reference to a GVariant.
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// Takes a freshly built value: sinks a floating reference, adopts a full one.
inline VariantPtr own_variant(GVariant* value) {
    return VariantPtr(value != nullptr ? g_variant_take_ref(value) : nullptr);
}

// An error answered to the D-Bus caller: its error name and message.
struct DbusError {
    std::string name;
    std::string message;
};

inline constexpr const char* invalid_args_error = "org.freedesktop.DBus.Error.InvalidArgs";

} // namespace zorvia::shell::gtk::tray
