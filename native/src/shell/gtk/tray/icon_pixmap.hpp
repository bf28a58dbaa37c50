#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "shell/gtk/tray/gvariant_ptr.hpp"
#include "shell/gtk/tray/tray_image.hpp"

namespace zorvia::shell::gtk::tray {

// Straight RGBA to the ARGB32 that tray hosts read: A, R, G, B bytes per pixel (big-endian).
std::vector<std::uint8_t> argb32_network_order(std::span<const std::uint8_t> rgba);

// The `a(iiay)` of an icon: one pixmap, or none when there is no icon or its size is unusable.
VariantPtr icon_pixmaps(const std::optional<TrayImage>& icon);

} // namespace zorvia::shell::gtk::tray
