#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace zorvia::core {

// First byte in [from, end) that JSON string text cannot pass through untouched: '"', '\\', a
// control character below 0x20, or a byte of 0x80 and above (a UTF-8 sequence, to be checked).
// Strings are mostly plain text, so it looks at eight bytes per step: a lane is flagged when it
// is zero after XOR with '"' or '\\', below 0x20, or has its high bit set. The borrows of the
// subtractions only ever spill into lanes above a flagged one, so the lowest flag is exact.
inline const char* find_json_string_special(const char* from, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101U;
        constexpr std::uint64_t highs = 0x8080808080808080U;
        while (end - from >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, from, sizeof word);
            const std::uint64_t quote = word ^ (ones * '"');
            const std::uint64_t backslash = word ^ (ones * '\\');
            const std::uint64_t flags =
                (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) |
                 ((word - ones * 0x20U) & ~word) | word) &
                highs;
            if (flags != 0) {
                return from + std::countr_zero(flags) / 8;
            }
            from += 8;
        }
    }
    for (; from != end; ++from) {
        const auto byte = static_cast<unsigned char>(*from);
        if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) {
            return from;
        }
    }
    return end;
}

} // namespace zorvia::core
