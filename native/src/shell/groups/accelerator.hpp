#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zorvia::shell::groups {

// A keyboard shortcut read from a page's text such as "CmdOrCtrl+Shift+N".
struct Accelerator {
    bool control =
        false;        // Cmd, CmdOrCtrl, CommandOrControl, Ctrl and Control all mean Control here
    bool alt = false; // Alt or Option
    bool shift = false;
    bool super = false; // Super or Meta
    // The key in one spelling: "A"–"Z", "0"–"9", "F1"–"F24", a named key ("Plus", "Space", "Tab",
    // "Backspace", "Delete", "Insert", "Return", "Up", "Down", "Left", "Right", "Home", "End",
    // "PageUp", "PageDown", "Escape") or one ASCII punctuation character.
    std::string key;

    friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Modifiers and the key are joined by "+" and read without regard to case; exactly one key comes
// last. Anything else gives the text the page sees, naming the accelerator.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

} // namespace zorvia::shell::groups
