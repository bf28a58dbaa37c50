#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "bridge/resource_table.hpp"

namespace zorvia::shell::groups {

// An image held for pages: straight (not premultiplied) 8-bit RGBA, rows top to bottom, no
// padding. Immutable once made, so any thread may read it.
class Image final : public bridge::Resource {
public:
    // Refuses a zero size and a buffer whose length is not width × height × 4, with the text the
    // page sees.
    static std::expected<Image, std::string> make(std::uint32_t width, std::uint32_t height,
                                                  std::vector<std::uint8_t> rgba);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::span<const std::uint8_t> rgba() const { return rgba_; }

private:
    Image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba)
        : width_(width), height_(height), rgba_(std::move(rgba)) {}

    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<std::uint8_t> rgba_;
};

// Turns the bytes of an image file into an Image. The platform backend provides it.
class ImageDecoder {
public:
    virtual ~ImageDecoder() = default;
    // PNG, JPEG and ICO at least; anything else, or a damaged file, gives the text the page sees.
    virtual std::expected<Image, std::string> decode(std::span<const std::uint8_t> bytes) const = 0;
};

} // namespace zorvia::shell::groups
