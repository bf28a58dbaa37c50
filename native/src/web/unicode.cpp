/*
 * Converts between UTF-8 and code points, putting replacements in place of invalid input rather
 * than reporting errors. Decoding repairs the bytes through replace_invalid_utf8 and then reads
 * them without checks. In the other direction, code_points_to_utf8 and append_utf8 both rest on
 * encode_utf8, which writes one code point into a four-byte buffer.
 */
#include "web/unicode.hpp"

#include <algorithm>
#include <cstdint>

#include "web/percent_decode.hpp"

namespace zorvia::web {

std::u32string utf8_to_code_points(std::string_view bytes) {
    // ASCII bytes equal their code points and can be widened directly. Bytes from 0x80 up must not
    // take this path, since a signed char would widen to a wrong value. Empty input also returns
    // here.
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return std::u32string(bytes.begin(), bytes.end());
    }
    // Repairing first keeps the decoder below free of error paths.
    const std::string valid = replace_invalid_utf8(bytes);
    std::u32string out;
    out.reserve(valid.size());
    std::size_t i = 0;
    while (i < valid.size()) {
        const auto lead = static_cast<std::uint8_t>(valid[i]);
        std::size_t length = 1;
        char32_t value = lead;
        // Testing only lower bounds, from the longest form down, is enough because repaired text
        // has no stray continuation bytes or cut sequences. That also keeps i + k in range.
        if (lead >= 0xF0) {
            length = 4;
            value = lead & 0x07U;
        } else if (lead >= 0xE0) {
            length = 3;
            value = lead & 0x0FU;
        } else if (lead >= 0xC0) {
            length = 2;
            value = lead & 0x1FU;
        }
        for (std::size_t k = 1; k < length; ++k) {
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            value = (value << 6U) | (static_cast<std::uint8_t>(valid[i + k]) & 0x3FU);
        }
        out.push_back(value);
        i += length;
    }
    return out;
}

std::size_t encode_utf8(char32_t c, char (&bytes)[4]) {
    // Surrogates and values above U+10FFFF have no UTF-8 form. Replacing them before the length is
    // chosen keeps the result within four bytes.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        c = replacement_code_point;
    }
    const auto byte = [](char32_t value) { return static_cast<char>(value); };
    if (c < 0x80) {
        bytes[0] = byte(c);
        return 1;
    }
    if (c < 0x800) {
        // The lead byte takes the bits above the low six: U+00E9 gives 0xC3 and then 0xA9.
        bytes[0] = byte(0xC0U | (c >> 6U));
        bytes[1] = byte(0x80U | (c & 0x3FU));
        return 2;
    }
    if (c < 0x10000) {
        bytes[0] = byte(0xE0U | (c >> 12U));
        bytes[1] = byte(0x80U | ((c >> 6U) & 0x3FU));
        bytes[2] = byte(0x80U | (c & 0x3FU));
        return 3;
    }
    bytes[0] = byte(0xF0U | (c >> 18U));
    bytes[1] = byte(0x80U | ((c >> 12U) & 0x3FU));
    bytes[2] = byte(0x80U | ((c >> 6U) & 0x3FU));
    bytes[3] = byte(0x80U | (c & 0x3FU));
    return 4;
}

void append_utf8(std::string& out, char32_t c) {
    char bytes[4];
    // The buffer has no terminating null, so the returned length decides how much is appended.
    out.append(bytes, encode_utf8(c, bytes));
}

std::string code_points_to_utf8(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (const char32_t c : code_points) {
        append_utf8(out, c);
    }
    return out;
}

} // namespace zorvia::web
