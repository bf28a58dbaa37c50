#include "core/utf8.hpp"

namespace zorvia::core {

std::size_t utf8_maximal_subpart_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return 1;
    }
    // Full length of the sequence this lead byte announces, and the range its second byte must
    // fall in (narrower after E0, ED, F0 and F4, which shuts out overlong forms, surrogates and
    // code points above U+10FFFF).
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 1;
    }
    std::size_t taken = 1;
    while (taken < length && at + taken < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at + taken]);
        if (byte < low || byte > high) {
            break;
        }
        ++taken;
        low = 0x80;
        high = 0xBF;
    }
    return taken;
}

} // namespace zorvia::core
