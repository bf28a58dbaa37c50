#include "shell/groups/jpeg_coding.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace zorvia::shell::groups {
namespace {

constexpr std::uint8_t start_of_image = 0xd8;
constexpr std::uint8_t end_of_image = 0xd9;
constexpr std::uint8_t start_of_scan = 0xda;

// The next marker code at or after `position`, skipping stray bytes, fill bytes (0xFF runs) and
// stuffed zeros as libjpeg does; `position` ends just past the code.
std::optional<std::uint8_t> next_marker(std::span<const std::uint8_t> bytes,
                                        std::size_t& position) {
    while (position < bytes.size()) {
        while (position < bytes.size() && bytes[position] != 0xff) {
            ++position;
        }
        while (position < bytes.size() && bytes[position] == 0xff) {
            ++position;
        }
        if (position == bytes.size()) {
            break;
        }
        const std::uint8_t code = bytes[position++];
        if (code != 0) {
            return code;
        }
    }
    return std::nullopt;
}

bool is_standalone(std::uint8_t code) {
    return code == 0x01 || (code >= 0xd0 && code <= 0xd7);
}

// Frame headers are 0xC0 to 0xCF but for DHT (0xC4), JPG (0xC8) and DAC (0xCC).
bool is_frame_header(std::uint8_t code) {
    return code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc;
}

} // namespace

bool jpeg_is_arithmetic_coded(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 0xff || bytes[1] != start_of_image) {
        return false;
    }
    std::size_t position = 2;
    while (const auto code = next_marker(bytes, position)) {
        if (*code == start_of_image || *code == end_of_image || *code == start_of_scan) {
            return false; // no frame header before it: the decoder refuses the file itself
        }
        if (is_frame_header(*code)) {
            return *code >= 0xc9; // the second row of frame types is the arithmetic-coded one
        }
        if (is_standalone(*code)) {
            continue;
        }
        if (bytes.size() - position < 2) {
            return false;
        }
        // The length counts its own two bytes. libjpeg reads a smaller one as an empty segment
        // and looks for the next marker right after it, so the walk goes on there too.
        const std::size_t length = std::size_t{bytes[position]} << 8U | bytes[position + 1];
        position += std::max<std::size_t>(length, 2);
    }
    return false;
}

} // namespace zorvia::shell::groups
