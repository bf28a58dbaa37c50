#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/hex_digit.hpp"

namespace zorvia::web {

inline constexpr char32_t replacement_code_point = 0xFFFD;

// Decodes UTF-8; each maximal invalid subpart becomes U+FFFD.
std::u32string utf8_to_code_points(std::string_view bytes);

// Encodes code points as UTF-8; surrogates, which cannot be encoded, become U+FFFD.
std::string code_points_to_utf8(std::u32string_view code_points);

void append_utf8(std::string& out, char32_t code_point);

// Writes the UTF-8 form of the code point (U+FFFD for surrogates) and returns its length.
std::size_t encode_utf8(char32_t code_point, char (&bytes)[4]);

inline bool is_ascii_alpha(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
inline bool is_ascii_alphanumeric(char32_t c) {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
inline bool is_ascii_hex_digit(char32_t c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char32_t ascii_lower(char32_t c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}
using core::hex_digit_value;

} // namespace zorvia::web
