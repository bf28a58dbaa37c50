#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace zorvia::core {

// A run of string bytes that JSON text carries as they are, up to `end`: the first '"', '\\' or
// control character below 0x20, or the end of the text. `ascii` is true when the run certainly
// holds no byte of 0x80 and above, so that its UTF-8 needs no check.
struct JsonStringRun {
    const char* end;
    bool ascii;
};

// Strings are mostly plain text, so this looks at eight bytes per step: a lane is flagged when
// it is zero after XOR with '"' or '\\', or below 0x20. The borrows of the subtractions only ever
// spill into lanes above a flagged one, so the lowest flag is exact. High bits are gathered on
// the way (a few bytes past the run's end may add to them: that only costs a needless check).
inline JsonStringRun scan_json_string_run(const char* from, const char* end) {
    constexpr std::uint64_t highs = 0x8080808080808080U;
    std::uint64_t seen = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101U;
        while (end - from >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, from, sizeof word);
            seen |= word;
            const std::uint64_t quote = word ^ (ones * '"');
            const std::uint64_t backslash = word ^ (ones * '\\');
            const std::uint64_t flags =
                (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) |
                 ((word - ones * 0x20U) & ~word)) &
                highs;
            if (flags != 0) {
                return {from + std::countr_zero(flags) / 8, (seen & highs) == 0};
            }
            from += 8;
        }
    }
    for (; from != end; ++from) {
        const auto byte = static_cast<unsigned char>(*from);
        if (byte == '"' || byte == '\\' || byte < 0x20) {
            break;
        }
        seen |= byte;
    }
    return {from, (seen & highs) == 0};
}

} // namespace zorvia::core
