/*
 * Percent-encodes text for a chosen part of a URL. utf8_percent_encode splits the input into code
 * points and passes each to append_percent_encoded, which asks in_encode_set whether to copy or
 * escape it. Larger sets are built by calling in_encode_set again with a smaller one, so a change
 * to the query set also reaches special_query, path, userinfo, component and form_urlencoded.
 */
#include "web/percent_encode.hpp"

#include <algorithm>

#include "web/unicode.hpp"

namespace zorvia::web {

bool in_encode_set(char32_t c, EncodeSet set) {
    // Control characters, 0x7F and non-ASCII belong to each set, so the switch only has to sort
    // printable ASCII.
    if (c < 0x20 || c > 0x7E) {
        return true;
    }
    switch (set) {
    case EncodeSet::c0_control:
        return false;
    case EncodeSet::fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query:
        return in_encode_set(c, EncodeSet::query) || c == '\'';
    case EncodeSet::path:
        return in_encode_set(c, EncodeSet::query) || c == '?' || c == '^' || c == '`' || c == '{' ||
               c == '}';
    case EncodeSet::userinfo:
        return in_encode_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' ||
               c == '@' || (c >= '[' && c <= ']') || c == '|';
    case EncodeSet::component:
        // The range from "$" to "&" includes "%". The component and form sets therefore escape
        // existing escapes, turning "%20" into "%2520", while the smaller sets leave them alone.
        return in_encode_set(c, EncodeSet::userinfo) || (c >= '$' && c <= '&') || c == '+' ||
               c == ',';
    case EncodeSet::form_urlencoded:
        // A space is inherited from the query set and so comes out as "%20", not "+".
        return in_encode_set(c, EncodeSet::component) || c == '!' || (c >= '\'' && c <= ')') ||
               c == '~';
    }
    return true;
}

void append_percent_encoded(std::string& out, char32_t code_point, EncodeSet set) {
    static constexpr char hex[] = "0123456789ABCDEF";
    if (code_point < 0x80 && !in_encode_set(code_point, set)) {
        out.push_back(static_cast<char>(code_point));
        return;
    }
    char buffer[4];
    const std::string_view bytes(buffer, encode_utf8(code_point, buffer));
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        // Bytes of a multi-byte character are above 0x7E and so get escaped in any set: U+00E9
        // becomes "%C3%A9".
        if (in_encode_set(value, set)) {
            out.push_back('%');
            out.push_back(hex[value >> 4U]);
            out.push_back(hex[value & 0x0FU]);
        } else {
            out.push_back(byte);
        }
    }
}

std::string utf8_percent_encode(std::string_view input, EncodeSet set) {
    std::string out;
    out.reserve(input.size());
    for (const char32_t c : utf8_to_code_points(input)) {
        append_percent_encoded(out, c, set);
    }
    return out;
}

} // namespace zorvia::web
