#pragma once

#include <string_view>

namespace zorvia::app::icon {

// The default window icon as drawn at build time: 32 x 32 pixels, 8-bit RGBA.
std::string_view default_icon_rgba();

} // namespace zorvia::app::icon
