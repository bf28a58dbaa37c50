/*
 * Turns percent-escaped text into bytes and repairs bytes that are not valid UTF-8.
 * percent_decode_path chains the two steps in that order, because one character may be spread over
 * several escapes: "%C3%A9" is valid UTF-8 only once both bytes are decoded.
 */
#include "web/percent_decode.hpp"

#include <cstdint>

#include "core/hex_digit.hpp"

namespace zorvia::web {

namespace {

int hex_value(char c) {
    return core::hex_digit_value(static_cast<unsigned char>(c));
}

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

} // namespace

std::string percent_decode_bytes(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // The bound needs two more characters after "%", so "%4" at the end is copied as it is.
        if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
            hex_value(input[i + 2]) >= 0) {
            out.push_back(
                static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
            // Skips the two digits, so decoded output is not decoded again: "%2541" gives "%41".
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    return out;
}

std::string replace_invalid_utf8(std::string_view bytes) {
    // The Encoding standard's decoder: a sequence is cut short at the first byte that cannot
    // continue it, that byte is then looked at again as a possible lead byte.
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        std::size_t needed = 0;
        std::uint8_t lower = 0x80;
        std::uint8_t upper = 0xBF;
        // Leads 0xC0 and 0xC1 are left out because they could only start overlong forms.
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            // The second byte's range is narrowed for four leads: 0xE0 and 0xF0 to bar overlong
            // forms, 0xED to bar surrogates, 0xF4 to stay within U+10FFFF.
            if (lead == 0xE0) {
                lower = 0xA0;
            } else if (lead == 0xED) {
                upper = 0x9F;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            if (lead == 0xF0) {
                lower = 0x90;
            } else if (lead == 0xF4) {
                upper = 0x8F;
            }
        } else {
            out += replacement_character;
            ++i;
            continue;
        }
        std::size_t seen = 0;
        bool complete = true;
        while (seen < needed) {
            const std::size_t at = i + 1 + seen;
            if (at >= bytes.size()) {
                complete = false;
                break;
            }
            const auto next = static_cast<std::uint8_t>(bytes[at]);
            if (next < lower || next > upper) {
                complete = false;
                break;
            }
            // The narrowed range applies to the second byte alone; later bytes may be anything
            // from 0x80 to 0xBF.
            lower = 0x80;
            upper = 0xBF;
            ++seen;
        }
        if (complete) {
            out.append(bytes.substr(i, needed + 1));
        } else {
            out += replacement_character;
        }
        // Steps over the lead and the accepted bytes but not the one that failed. For E2 82 41,
        // seen is 1, so one U+FFFD is written and 41 is read next as a new lead.
        i += seen + 1;
    }
    return out;
}

std::string percent_decode_path(std::string_view path) {
    return replace_invalid_utf8(percent_decode_bytes(path));
}

} // namespace zorvia::web
