#pragma once

#include <functional>
#include <memory>

#include <gio/gio.h>

#include "shell/gtk/appearance/color_scheme.hpp"

namespace zorvia::shell::gtk::appearance {

// Follows the desktop's light or dark preference while the program runs: the settings portal's
// "org.freedesktop.appearance" "color-scheme" first, GNOME's own setting when no portal answers.
// Reads and calls never wait on the main loop: the listener hears the first answer and every
// change, on the thread whose default main context was current at construction.
class DesktopAppearance {
public:
    using Listener = std::function<void(ColorScheme)>;

    // On the session bus.
    explicit DesktopAppearance(Listener listener);
    // On a bus connection of the caller's.
    DesktopAppearance(Listener listener, GDBusConnection* bus);
    ~DesktopAppearance();
    DesktopAppearance(const DesktopAppearance&) = delete;
    DesktopAppearance& operator=(const DesktopAppearance&) = delete;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace zorvia::shell::gtk::appearance
