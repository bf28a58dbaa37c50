#pragma once

#include <cstdint>
#include <vector>

namespace zorvia::shell::gtk::tray {

// A picture for the tray: straight (not premultiplied) 8-bit RGBA, rows top to bottom, no padding.
struct TrayImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Sides the D-Bus pixmaps and the PNG encoder both take without overflow; far above any icon.
inline constexpr std::uint32_t largest_tray_image_side = 65535;

// Whether the pixels fill exactly width × height, and the sides are usable.
inline bool has_consistent_size(const TrayImage& image) {
    return image.width > 0 && image.height > 0 && image.width <= largest_tray_image_side &&
           image.height <= largest_tray_image_side &&
           image.rgba.size() == std::uint64_t{image.width} * image.height * 4;
}

} // namespace zorvia::shell::gtk::tray
