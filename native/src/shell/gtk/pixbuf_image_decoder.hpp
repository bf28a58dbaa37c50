#pragma once

#include <memory>

#include "shell/groups/image.hpp"

namespace zorvia::shell::gtk {

// Decodes PNG, JPEG, GIF and ICO with gdk-pixbuf from memory. Sizes past the image limits are
// refused before the decoder allocates the pixels, arithmetic-coded JPEGs before it starts.
class PixbufImageDecoder final : public groups::ImageDecoder {
public:
    std::expected<groups::Image, std::string>
    decode(std::span<const std::uint8_t> bytes) const override;
};

std::unique_ptr<groups::ImageDecoder> make_pixbuf_image_decoder();

} // namespace zorvia::shell::gtk
