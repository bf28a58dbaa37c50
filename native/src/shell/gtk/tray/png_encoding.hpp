#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "shell/gtk/tray/tray_image.hpp"

namespace zorvia::shell::gtk::tray {

// Encodes an image as PNG (menu rows carry their icons that way), with gdk-pixbuf's PNG saver.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const TrayImage& image);

} // namespace zorvia::shell::gtk::tray
