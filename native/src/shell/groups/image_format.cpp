/*
 * Tells image formats apart by their leading bytes alone; a match says nothing about whether the
 * rest of the data is intact.
 */
#include "shell/groups/image_format.hpp"

#include <algorithm>
#include <array>

namespace zorvia::shell::groups {
namespace {

// The length is tested first because first() requires that many bytes; short or empty data simply
// does not match.
bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::ranges::equal(bytes.first(magic.size()), magic);
}

} // namespace

std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> bytes) {
    if (starts_with(bytes, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})) {
        return ImageFormat::Png;
    }
    if (starts_with(bytes, {0xff, 0xd8, 0xff})) {
        return ImageFormat::Jpeg;
    }
    if (starts_with(bytes, {'G', 'I', 'F', '8', '7', 'a'}) ||
        starts_with(bytes, {'G', 'I', 'F', '8', '9', 'a'})) {
        return ImageFormat::Gif;
    }
    // Icons and cursors share one layout: reserved zero, then type 1 or 2.
    if (starts_with(bytes, {0, 0, 1, 0}) || starts_with(bytes, {0, 0, 2, 0})) {
        return ImageFormat::Ico;
    }
    // Empty data ends here as well.
    return std::nullopt;
}

} // namespace zorvia::shell::groups
