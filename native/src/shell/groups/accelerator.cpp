/*
 * Splits a text such as `Ctrl+Shift+K` at its plus signs from left to right: each part before the
 * last sets a modifier flag, and the last is brought to a fixed spelling as the key. Letter case
 * does not matter. A part that is empty or does not fit its role refuses the whole text with a
 * message quoting it, so no half-read accelerator gets out.
 */
#include "shell/groups/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>

namespace zorvia::shell::groups {
namespace {

std::string lowercase(std::string_view text) {
    std::string lower(text);
    // tolower is undefined for negative values other than EOF, which a plain char can give for
    // bytes above 127, hence the unsigned char.
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Sets the modifier `word` names; false when it names none.
bool add_modifier(std::string_view word, Accelerator& accelerator) {
    const std::string lower = lowercase(word);
    // Command and control words set the same flag, so `Cmd+K` and `Ctrl+K` come out the same.
    // Naming a modifier twice changes nothing.
    if (lower == "cmd" || lower == "cmdorctrl" || lower == "commandorcontrol" ||
        lower == "command" || lower == "ctrl" || lower == "control") {
        accelerator.control = true;
    } else if (lower == "alt" || lower == "option") {
        accelerator.alt = true;
    } else if (lower == "shift") {
        accelerator.shift = true;
    } else if (lower == "super" || lower == "meta") {
        accelerator.super = true;
    } else {
        return false;
    }
    return true;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 19> named_keys = {{
    {"plus", "Plus"},     {"space", "Space"},   {"tab", "Tab"},       {"backspace", "Backspace"},
    {"delete", "Delete"}, {"insert", "Insert"}, {"return", "Return"}, {"enter", "Return"},
    {"up", "Up"},         {"down", "Down"},     {"left", "Left"},     {"right", "Right"},
    {"home", "Home"},     {"end", "End"},       {"pageup", "PageUp"}, {"pagedown", "PageDown"},
    {"escape", "Escape"}, {"esc", "Escape"},    {"minus", "-"},
}};

std::optional<std::string> read_key(std::string_view word) {
    if (word.size() == 1) {
        const auto c = static_cast<unsigned char>(word.front());
        if (std::isalpha(c) != 0) {
            return std::string(1, static_cast<char>(std::toupper(c)));
        }
        if (std::isdigit(c) != 0 || std::ispunct(c) != 0) {
            return std::string(word);
        }
        return std::nullopt;
    }
    const std::string lower = lowercase(word);
    for (const auto& [name, key] : named_keys) {
        if (lower == name) {
            return std::string(key);
        }
    }
    // Single characters have returned above and parse_accelerator refuses empty parts, so `front`
    // is valid and something follows the f. At most two digits reach stoi, so it cannot overflow:
    // `f12` gives F12, `f25` fails the range and `f05` the test for a leading zero.
    if (lower.size() <= 3 && lower.front() == 'f') {
        const std::string_view digits = std::string_view(lower).substr(1);
        if (std::ranges::all_of(digits, [](unsigned char c) { return std::isdigit(c) != 0; }) &&
            digits.front() != '0') {
            const int number = std::stoi(std::string(digits));
            if (number >= 1 && number <= 24) {
                return "F" + std::to_string(number);
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
    const auto refuse = [&](std::string_view why) {
        return std::unexpected("The accelerator \"" + std::string(text) +
                               "\" is not valid: " + std::string(why));
    };
    Accelerator accelerator;
    std::string_view rest = text;
    while (true) {
        // "+" as the last key: "Ctrl++" ends in an empty part followed by a lone "+".
        std::size_t plus = rest.find('+');
        // `Ctrl++` leaves `+` after the first pass, which is then taken as the key. `Ctrl+` leaves
        // nothing and `Ctrl++A` leaves `+A`; both are refused for an empty part.
        if (plus == 0 && rest.size() == 1) {
            plus = std::string_view::npos;
        }
        const std::string_view word = rest.substr(0, plus);
        if (word.empty()) {
            return refuse("it has an empty part");
        }
        if (plus == std::string_view::npos) {
            // A modifier on its own, such as `Shift`, also lands here and is refused as not being
            // a key.
            auto key = read_key(word);
            if (!key) {
                return refuse("\"" + std::string(word) + "\" is not a key");
            }
            accelerator.key = std::move(*key);
            return accelerator;
        }
        if (!add_modifier(word, accelerator)) {
            return refuse("\"" + std::string(word) +
                          "\" is not a modifier, and only the last part names the key");
        }
        rest.remove_prefix(plus + 1);
    }
}

} // namespace zorvia::shell::groups
