#include "shell/gtk/pixbuf_image_decoder.hpp"

#include <algorithm>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <optional>

#include "shell/groups/image_format.hpp"
#include "shell/groups/image_limits.hpp"
#include "shell/groups/jpeg_coding.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace zorvia::shell::gtk {
namespace {

using groups::Image;

// What the loader's signals tell while it decodes.
struct LoadWatch {
    // Set by "size-prepared" when the announced size is past the limits.
    std::optional<std::string> refusal;
    // The rows the loader has filled ("area-updated"). The PNG, JPEG and ICO loaders close
    // without an error when the data ends early and leave the missing rows blank; a row never
    // filled is how such a truncated file shows. The GIF loader says so itself, and fills only
    // the first frame's area, which need not cover the whole image: it is not watched.
    bool watch_rows = true;
    std::vector<bool> rows_filled;
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto& watch = *static_cast<LoadWatch*>(data);
    const auto fits = groups::check_image_size(static_cast<std::uint64_t>(std::max(width, 0)),
                                               static_cast<std::uint64_t>(std::max(height, 0)));
    if (!fits) {
        watch.refusal = fits.error();
        // A size of 0 × 0 makes every loader stop before it allocates the pixels.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    if (watch.watch_rows) {
        watch.rows_filled.assign(static_cast<std::size_t>(std::max(height, 0)), false);
    }
}

void on_area_updated(GdkPixbufLoader* /*loader*/, int /*x*/, int y, int /*width*/, int height,
                     gpointer data) {
    auto& rows = static_cast<LoadWatch*>(data)->rows_filled;
    const auto first = static_cast<std::size_t>(std::max(y, 0));
    const auto end = std::min(rows.size(), static_cast<std::size_t>(std::max(y, 0)) +
                                               static_cast<std::size_t>(std::max(height, 0)));
    for (std::size_t row = first; row < end; ++row) {
        rows[row] = true;
    }
}

// gdk-pixbuf's module names.
const char* loader_type(groups::ImageFormat format) {
    switch (format) {
    case groups::ImageFormat::Png:
        return "png";
    case groups::ImageFormat::Jpeg:
        return "jpeg";
    case groups::ImageFormat::Gif:
        return "gif";
    case groups::ImageFormat::Ico:
        return "ico";
    }
    return "png";
}

std::string decode_failure(const GErrorPtr& error) {
    return std::string("the image could not be decoded: ") +
           (error && error->message != nullptr ? error->message : "unknown error");
}

// Copies the pixels row by row (rows are `rowstride` apart, and the last one may be shorter),
// adding an opaque alpha to three-channel pixels. gdk-pixbuf keeps alpha straight, as do we.
std::expected<Image, std::string> straight_rgba(const GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool has_alpha = gdk_pixbuf_get_has_alpha(pixbuf) != 0;
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels != (has_alpha ? 4 : 3) ||
        width <= 0 || height <= 0) {
        return std::unexpected(std::string("the image decoder gave an unsupported pixel layout"));
    }
    // A loader that never announced its size is caught here, after the fact.
    if (const auto fits = groups::check_image_size(static_cast<std::uint64_t>(width),
                                                   static_cast<std::uint64_t>(height));
        !fits) {
        return std::unexpected(fits.error());
    }
    const auto rowstride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const auto columns = static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(height);
    const guint8* source = gdk_pixbuf_read_pixels(pixbuf);

    std::vector<std::uint8_t> rgba(columns * rows * 4);
    std::uint8_t* target = rgba.data();
    for (std::size_t row = 0; row < rows; ++row) {
        const guint8* pixel = source + row * rowstride;
        if (has_alpha) {
            target = std::copy_n(pixel, columns * 4, target);
            continue;
        }
        for (std::size_t column = 0; column < columns; ++column, pixel += 3) {
            *target++ = pixel[0];
            *target++ = pixel[1];
            *target++ = pixel[2];
            *target++ = 255;
        }
    }
    return Image::make(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                       std::move(rgba));
}

} // namespace

std::expected<Image, std::string>
PixbufImageDecoder::decode(std::span<const std::uint8_t> bytes) const {
    if (bytes.empty()) {
        return std::unexpected(std::string("the image data is empty"));
    }
    const auto format = groups::sniff_image_format(bytes);
    if (!format) {
        return std::unexpected(std::string(groups::unsupported_image_format_text));
    }
    if (*format == groups::ImageFormat::Jpeg && groups::jpeg_is_arithmetic_coded(bytes)) {
        return std::unexpected(std::string(groups::arithmetic_jpeg_text));
    }
    GError* raw_error = nullptr;
    // Named, so that gdk-pixbuf does not guess another loader from the content.
    const auto loader = adopt(gdk_pixbuf_loader_new_with_type(loader_type(*format), &raw_error));
    if (!loader) {
        const GErrorPtr error(raw_error);
        return std::unexpected(decode_failure(error));
    }
    LoadWatch watch{.refusal = std::nullopt,
                    .watch_rows = *format != groups::ImageFormat::Gif,
                    .rows_filled = {}};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &watch);
    g_signal_connect(loader.get(), "area-updated", G_CALLBACK(on_area_updated), &watch);

    const bool written =
        gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw_error) != 0;
    GErrorPtr write_error(raw_error);
    raw_error = nullptr;
    // Closing is always needed (a loader must not go unclosed), and it is where a loader notices
    // that the data ended too early.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), &raw_error) != 0;
    GErrorPtr close_error(raw_error);
    // The handler's state lives on this stack frame; nothing may reach it after we return.
    g_signal_handlers_disconnect_by_data(loader.get(), &watch);

    if (watch.refusal) {
        return std::unexpected(*watch.refusal);
    }
    if (!written) {
        return std::unexpected(decode_failure(write_error));
    }
    if (!closed) {
        return std::unexpected(decode_failure(close_error));
    }
    const GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (pixbuf == nullptr) {
        return std::unexpected(std::string("the image could not be decoded: no picture in it"));
    }
    if (std::ranges::find(watch.rows_filled, false) != watch.rows_filled.end()) {
        return std::unexpected(
            std::string("the image could not be decoded: the data ends before the image does"));
    }
    return straight_rgba(pixbuf);
}

std::unique_ptr<groups::ImageDecoder> make_pixbuf_image_decoder() {
    return std::make_unique<PixbufImageDecoder>();
}

} // namespace zorvia::shell::gtk
