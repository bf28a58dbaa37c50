#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "shell/gtk/tray/gvariant_ptr.hpp"
#include "shell/gtk/tray/tray_image.hpp"

namespace zorvia::shell::gtk::tray {

// Sides, in pixels, that tray hosts commonly draw icons at; each gets a pixmap of its own.
inline constexpr std::uint32_t tray_icon_sides[] = {16, 22, 24, 32, 48};

// The largest pixmap offered: an icon beyond it is scaled down to it, since no host draws one so
// big and every host reads every pixmap over the bus.
inline constexpr std::uint32_t largest_tray_pixmap_side = 256;

// Straight RGBA to the ARGB32 that tray hosts read: A, R, G, B bytes per pixel (big-endian).
std::vector<std::uint8_t> argb32_network_order(std::span<const std::uint8_t> rgba);

// The pictures an icon is offered in, smallest first. The longer side of each is one of
// tray_icon_sides, or the icon's own when it is not larger than largest_tray_pixmap_side; the
// aspect ratio is kept. Smaller sides are scaled down with smooth filtering. A larger side is
// offered only at a whole multiple of the icon's, with each pixel repeated, which stays as sharp
// as the original; any other enlargement is left to the host. None for no icon or an unusable one.
std::vector<TrayImage> icon_sizes(const TrayImage& icon);

// The `a(iiay)` of an icon: icon_sizes() in ARGB32, or none.
VariantPtr icon_pixmaps(const std::optional<TrayImage>& icon);

} // namespace zorvia::shell::gtk::tray
