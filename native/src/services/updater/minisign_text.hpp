#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace zorvia::services::updater {

// What minisign key and signature readers share: their line split, the base64 lines of fixed
// length and the two refusals.

inline constexpr std::string_view invalid_minisign_encoding = "Invalid encoding in minisign data";
inline constexpr std::string_view unsupported_signature_algorithm =
    "This signature algorithm is not supported by this implementation";

using MinisignKeyId = std::array<unsigned char, 8>;

// Lines separated by line feeds; a carriage return just before a line feed is dropped. A line feed
// at the very end starts no further line, and the empty text has no line at all.
std::vector<std::string_view> minisign_lines(std::string_view text);

// The bytes of a strict standard base64 line, or nothing when it does not decode.
std::optional<std::vector<unsigned char>> decode_minisign_line(std::string_view line);

// Bytes [offset, offset + N) as an array; the caller has checked the length.
template <std::size_t N>
std::array<unsigned char, N> copy_bytes(const std::vector<unsigned char>& bytes,
                                        std::size_t offset) {
    std::array<unsigned char, N> out{};
    for (std::size_t index = 0; index < N; ++index) {
        out[index] = bytes[offset + index];
    }
    return out;
}

} // namespace zorvia::services::updater
