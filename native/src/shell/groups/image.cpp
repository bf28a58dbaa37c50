/*
 * Checks the dimensions against the buffer before an Image exists; the constructor is private, so
 * callers have to come through make.
 */
#include "shell/groups/image.hpp"

#include <limits>

namespace zorvia::shell::groups {

std::expected<Image, std::string> Image::make(std::uint32_t width, std::uint32_t height,
                                              std::vector<std::uint8_t> rgba) {
    if (width == 0 || height == 0) {
        return std::unexpected("an image needs a width and a height of at least 1 pixel, not " +
                               std::to_string(width) + " × " + std::to_string(height));
    }
    // Widening the width first makes the product 64-bit: 65536 × 65536 × 4 gives 17179869184,
    // where 32-bit arithmetic would wrap to 0.
    const std::uint64_t expected = std::uint64_t{width} * height * 4;
    if (expected > std::numeric_limits<std::size_t>::max() || rgba.size() != expected) {
        return std::unexpected("an image of " + std::to_string(width) + " × " +
                               std::to_string(height) + " pixels needs " +
                               std::to_string(expected) + " bytes of RGBA, not " +
                               std::to_string(rgba.size()));
    }
    // The pixels are moved in, not copied.
    return Image(width, height, std::move(rgba));
}

} // namespace zorvia::shell::groups
