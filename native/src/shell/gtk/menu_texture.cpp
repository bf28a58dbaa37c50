/*
 * Copies an image's RGBA bytes into a GDK memory texture.
 */
#include "shell/gtk/menu_texture.hpp"

#include <cstdint>
#include <limits>

namespace zorvia::shell::gtk {

GObjectPtr<GdkTexture> texture_from_image(const groups::Image& image) {
    // A pixel takes four bytes: at the limit, 536870911 pixels, a row is 2147483644 bytes and
    // still fits an int.
    constexpr std::uint32_t largest = std::numeric_limits<int>::max() / 4;
    if (image.width() > largest || image.height() > largest) {
        return nullptr;
    }
    const auto rgba = image.rgba();
    GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
    auto texture = adopt(
        gdk_memory_texture_new(static_cast<int>(image.width()), static_cast<int>(image.height()),
                               GDK_MEMORY_R8G8B8A8, bytes, static_cast<gsize>(image.width()) * 4));
    // The texture keeps its own reference to the bytes.
    g_bytes_unref(bytes);
    return texture;
}

} // namespace zorvia::shell::gtk
