// Arbitrary bytes as an image file through the gdk-pixbuf decoder, with every installed loader:
// a decoded image must lie within the limits and hold exactly its pixels.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "shell/groups/image_limits.hpp"
#include "shell/gtk/pixbuf_image_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const zorvia::shell::gtk::PixbufImageDecoder decoder;
    const auto image = decoder.decode(std::span(data, size));
    if (!image) {
        if (image.error().empty()) {
            std::abort();
        }
        return 0;
    }
    const std::uint64_t width = image->width();
    const std::uint64_t height = image->height();
    if (width == 0 || height == 0 || !zorvia::shell::groups::check_image_size(width, height) ||
        image->rgba().size() != width * height * 4) {
        std::abort();
    }
    return 0;
}
