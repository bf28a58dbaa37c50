#include "shell/groups/image_limits.hpp"

namespace zorvia::shell::groups {

std::expected<void, std::string> check_image_size(std::uint64_t width, std::uint64_t height) {
    // Both sides are at most 2^14 once the first test passes, so the product cannot overflow.
    if (width > max_image_side || height > max_image_side || width * height > max_image_pixels) {
        return std::unexpected("an image of " + std::to_string(width) + " × " +
                               std::to_string(height) + " pixels is too large: at most " +
                               std::to_string(max_image_side) + " pixels on a side and " +
                               std::to_string(max_image_pixels) + " pixels in all are accepted");
    }
    return {};
}

} // namespace zorvia::shell::groups
