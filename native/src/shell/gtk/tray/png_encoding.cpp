/*
 * Wraps the pixels in a pixbuf without copying them, lets gdk-pixbuf write a PNG into a buffer it
 * allocates, and returns a copy of that buffer, or a text saying which step failed.
 */
#include "shell/gtk/tray/png_encoding.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/gtk/gobject_ptr.hpp"

namespace zorvia::shell::gtk::tray {

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const TrayImage& image) {
    constexpr std::size_t bytes_per_pixel = 4;
    if (!has_consistent_size(image)) {
        return std::unexpected("the icon's size does not match its pixels");
    }
    // The pixbuf borrows the pixels for the length of this call only.
    auto pixbuf = adopt(gdk_pixbuf_new_from_data(
        image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * bytes_per_pixel), nullptr,
        nullptr));
    if (pixbuf == nullptr) {
        return std::unexpected("the icon could not be prepared for PNG encoding");
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* raw_error = nullptr;
    const gboolean saved =
        gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", &raw_error, nullptr);
    // Error and buffer get owners before the result is checked, so both are freed on each way out.
    const GErrorPtr error(raw_error);
    const GCharPtr owned_buffer(buffer);
    if (saved == FALSE) {
        return std::unexpected(std::string("the icon could not be encoded as PNG: ") +
                               (error != nullptr ? error->message : "unknown failure"));
    }
    // PNG data may contain zero bytes, so its length comes from size and not from a terminator.
    const auto* first = reinterpret_cast<const std::uint8_t*>(owned_buffer.get());
    return std::vector<std::uint8_t>(first, first + size);
}

} // namespace zorvia::shell::gtk::tray
