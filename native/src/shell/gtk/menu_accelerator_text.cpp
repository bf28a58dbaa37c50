/*
 * Turns an accelerator of the menu model into text that GTK can parse, such as "<Control>Page_Up".
 * The key is translated to its GDK name first, the modifiers are put in front, and GTK's own
 * parser then tests the result; a failure at either step gives an empty string.
 */
#include "shell/gtk/menu_accelerator_text.hpp"

#include <array>
#include <cctype>
#include <string_view>
#include <utility>

#include <gtk/gtk.h>

namespace zorvia::shell::gtk {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> key_names = {{
    {"Plus", "plus"},
    {"Space", "space"},
    {"Tab", "Tab"},
    {"Backspace", "BackSpace"},
    {"Delete", "Delete"},
    {"Insert", "Insert"},
    {"Return", "Return"},
    {"Up", "Up"},
    {"Down", "Down"},
    {"Left", "Left"},
    {"Right", "Right"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "Page_Up"},
    {"PageDown", "Page_Down"},
    {"Escape", "Escape"},
}};

} // namespace

std::string gtk_key_name(const std::string& key) {
    for (const auto& [ours, gdk] : key_names) {
        if (key == ours) {
            return std::string(gdk);
        }
    }
    if (key.size() == 1) {
        // Single characters go by their keyval name, not by the character: "N" gives "n" and ","
        // gives "comma".
        const auto c = static_cast<unsigned char>(key.front());
        // Letters bind in lower case: with Shift GTK matches the upper-case keyval itself.
        const guint keyval = gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(c)));
        const char* name = gdk_keyval_name(keyval);
        return name != nullptr ? std::string(name) : std::string();
    }
    return key; // F1–F24 are spelled alike
}

std::string gtk_accelerator_text(const groups::Accelerator& accelerator) {
    const std::string key = gtk_key_name(accelerator.key);
    if (key.empty()) {
        return {};
    }
    std::string text;
    if (accelerator.control) {
        text += "<Control>";
    }
    if (accelerator.alt) {
        text += "<Alt>";
    }
    if (accelerator.shift) {
        text += "<Shift>";
    }
    if (accelerator.super) {
        text += "<Super>";
    }
    text += key;
    guint keyval = 0;
    GdkModifierType modifiers{};
    // Longer keys that are not in the table come through gtk_key_name unchanged, so this parse is
    // what rejects an unknown one.
    if (!gtk_accelerator_parse(text.c_str(), &keyval, &modifiers)) {
        return {};
    }
    return text;
}

} // namespace zorvia::shell::gtk
