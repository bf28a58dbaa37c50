#include "web/unicode.hpp"

#include <cstdint>

#include "web/percent_decode.hpp"

namespace zorvia::web {

std::u32string utf8_to_code_points(std::string_view bytes) {
    // Repairing first keeps the decoder below free of error paths.
    const std::string valid = replace_invalid_utf8(bytes);
    std::u32string out;
    out.reserve(valid.size());
    std::size_t i = 0;
    while (i < valid.size()) {
        const auto lead = static_cast<std::uint8_t>(valid[i]);
        std::size_t length = 1;
        char32_t value = lead;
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
            value = (value << 6U) | (static_cast<std::uint8_t>(valid[i + k]) & 0x3FU);
        }
        out.push_back(value);
        i += length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        c = replacement_code_point;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0U | (c >> 6U)));
        out.push_back(static_cast<char>(0x80U | (c & 0x3FU)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0U | (c >> 12U)));
        out.push_back(static_cast<char>(0x80U | ((c >> 6U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80U | (c & 0x3FU)));
    } else {
        out.push_back(static_cast<char>(0xF0U | (c >> 18U)));
        out.push_back(static_cast<char>(0x80U | ((c >> 12U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80U | ((c >> 6U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80U | (c & 0x3FU)));
    }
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
