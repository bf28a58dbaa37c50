#pragma once

#include <cstddef>
#include <string_view>

namespace zorvia::core {

// Length of the well-formed UTF-8 sequence at `at`, or 0 when it is not one (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF). Inline: readers and writers call it
// once per non-ASCII character.
inline std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const std::size_t left = text.size() - at;
    const auto continuation = [&](std::size_t i, unsigned char low = 0x80,
                                  unsigned char high = 0xBF) {
        return byte(at + i) >= low && byte(at + i) <= high;
    };
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return left >= 2 && continuation(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return left >= 3 && continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return left >= 4 && continuation(1, low, high) && continuation(2) && continuation(3) ? 4
                                                                                             : 0;
    }
    return 0;
}

// Number of bytes at `at` that one U+FFFD stands for when the sequence there is ill-formed: the
// longest prefix that could still begin a well-formed sequence, or the single byte when none
// could (Unicode's "maximal subpart" practice, which is also how nlohmann-json replaces). For a
// well-formed sequence it is the sequence's length.
std::size_t utf8_maximal_subpart_length(std::string_view text, std::size_t at);

} // namespace zorvia::core
