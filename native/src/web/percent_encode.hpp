#pragma once

#include <string>
#include <string_view>

namespace zorvia::web {

// The URL standard's percent-encode sets, each a superset of the one before it except where
// noted in the standard.
enum class EncodeSet {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
    component,
    form_urlencoded,
};

bool in_encode_set(char32_t code_point, EncodeSet set);

// Appends the UTF-8 bytes of the code point, each byte in the set written as "%XX".
void append_percent_encoded(std::string& out, char32_t code_point, EncodeSet set);

// UTF-8 percent-encodes a whole string given as UTF-8 (invalid input bytes become U+FFFD).
std::string utf8_percent_encode(std::string_view input, EncodeSet set);

} // namespace zorvia::web
