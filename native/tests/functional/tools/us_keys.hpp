// Keys of a US keyboard as the input tools of the tests name them: Linux key codes for key names
// ("Return", "ctrl", "a"), for characters as the US layout types them, and for combinations such
// as "ctrl+shift+n". Sending key codes against a full US keymap, rather than keysyms, gives
// clients what a real keyboard gives, Shift levels included.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <linux/input-event-codes.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorvia::test_input {

// Linux key codes by the names X gives keys.
inline const std::map<std::string, uint32_t>& key_codes() {
    static const std::map<std::string, uint32_t> codes = [] {
        std::map<std::string, uint32_t> map{
            {"Return", KEY_ENTER},
            {"Escape", KEY_ESC},
            {"Tab", KEY_TAB},
            {"BackSpace", KEY_BACKSPACE},
            {"Delete", KEY_DELETE},
            {"space", KEY_SPACE},
            {"Up", KEY_UP},
            {"Down", KEY_DOWN},
            {"Left", KEY_LEFT},
            {"Right", KEY_RIGHT},
            {"Home", KEY_HOME},
            {"End", KEY_END},
            {"Page_Up", KEY_PAGEUP},
            {"Page_Down", KEY_PAGEDOWN},
            {"Menu", KEY_COMPOSE},
            {"minus", KEY_MINUS},
            {"equal", KEY_EQUAL},
            {"period", KEY_DOT},
            {"comma", KEY_COMMA},
            {"slash", KEY_SLASH},
            {"semicolon", KEY_SEMICOLON},
            {"apostrophe", KEY_APOSTROPHE},
            {"grave", KEY_GRAVE},
            {"backslash", KEY_BACKSLASH},
            {"bracketleft", KEY_LEFTBRACE},
            {"bracketright", KEY_RIGHTBRACE},
            {"ctrl", KEY_LEFTCTRL},
            {"shift", KEY_LEFTSHIFT},
            {"alt", KEY_LEFTALT},
            {"super", KEY_LEFTMETA},
        };
        const uint32_t letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                    KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                    KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
        for (int i = 0; i < 26; ++i) {
            map[std::string(1, static_cast<char>('a' + i))] = letters[i];
        }
        const uint32_t digits[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4,
                                   KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
        for (int i = 0; i < 10; ++i) {
            map[std::string(1, static_cast<char>('0' + i))] = digits[i];
        }
        const uint32_t functions[] = {KEY_F1, KEY_F2, KEY_F3, KEY_F4,  KEY_F5,  KEY_F6,
                                      KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12};
        for (int i = 0; i < 12; ++i) {
            map["F" + std::to_string(i + 1)] = functions[i];
        }
        map["control"] = KEY_LEFTCTRL;
        map["Control_L"] = KEY_LEFTCTRL;
        map["Shift_L"] = KEY_LEFTSHIFT;
        map["Alt_L"] = KEY_LEFTALT;
        map["enter"] = KEY_ENTER;
        return map;
    }();
    return codes;
}

struct Stroke {
    uint32_t code = 0;
    bool shift = false;
};

// A character as the US layout types it.
inline std::optional<Stroke> stroke_for(char c) {
    static const std::map<char, Stroke> symbols{
        {' ', {KEY_SPACE, false}},     {'-', {KEY_MINUS, false}},
        {'_', {KEY_MINUS, true}},      {'=', {KEY_EQUAL, false}},
        {'+', {KEY_EQUAL, true}},      {'.', {KEY_DOT, false}},
        {'>', {KEY_DOT, true}},        {',', {KEY_COMMA, false}},
        {'<', {KEY_COMMA, true}},      {'/', {KEY_SLASH, false}},
        {'?', {KEY_SLASH, true}},      {';', {KEY_SEMICOLON, false}},
        {':', {KEY_SEMICOLON, true}},  {'\'', {KEY_APOSTROPHE, false}},
        {'"', {KEY_APOSTROPHE, true}}, {'`', {KEY_GRAVE, false}},
        {'~', {KEY_GRAVE, true}},      {'\\', {KEY_BACKSLASH, false}},
        {'|', {KEY_BACKSLASH, true}},  {'[', {KEY_LEFTBRACE, false}},
        {'{', {KEY_LEFTBRACE, true}},  {']', {KEY_RIGHTBRACE, false}},
        {'}', {KEY_RIGHTBRACE, true}}, {'!', {KEY_1, true}},
        {'@', {KEY_2, true}},          {'#', {KEY_3, true}},
        {'$', {KEY_4, true}},          {'%', {KEY_5, true}},
        {'^', {KEY_6, true}},          {'&', {KEY_7, true}},
        {'*', {KEY_8, true}},          {'(', {KEY_9, true}},
        {')', {KEY_0, true}},          {'\n', {KEY_ENTER, false}},
        {'\t', {KEY_TAB, false}},
    };
    if (const auto found = symbols.find(c); found != symbols.end()) {
        return found->second;
    }
    if (c >= 'A' && c <= 'Z') {
        return Stroke{key_codes().at(std::string(1, static_cast<char>(c - 'A' + 'a'))), true};
    }
    if (const auto found = key_codes().find(std::string(1, c)); found != key_codes().end()) {
        return Stroke{found->second, false};
    }
    return std::nullopt;
}

// A key and the keys held around it, in the order they go down.
struct Combo {
    std::vector<uint32_t> held;
    uint32_t code = 0;
};

// "ctrl+a": modifiers first, the key last; a lone "+" is no separator. A key that the US layout
// types with Shift ("ctrl+?") holds Shift too. On failure, says what it could not read.
inline std::expected<Combo, std::string> parse_combo(std::string combo) {
    Combo parsed;
    std::size_t plus = 0;
    while (combo.size() > 1 && (plus = combo.find('+')) != std::string::npos &&
           plus + 1 < combo.size()) {
        const auto found = key_codes().find(combo.substr(0, plus));
        if (found == key_codes().end()) {
            return std::unexpected("no key " + combo.substr(0, plus));
        }
        parsed.held.push_back(found->second);
        combo.erase(0, plus + 1);
    }
    std::optional<Stroke> stroke;
    if (const auto found = key_codes().find(combo); found != key_codes().end()) {
        stroke = Stroke{found->second, false};
    } else if (combo.size() == 1) {
        stroke = stroke_for(combo[0]);
    }
    if (!stroke) {
        return std::unexpected("no key " + combo);
    }
    if (stroke->shift && std::ranges::find(parsed.held, KEY_LEFTSHIFT) == parsed.held.end()) {
        parsed.held.push_back(KEY_LEFTSHIFT);
    }
    parsed.code = stroke->code;
    return parsed;
}

} // namespace zorvia::test_input
