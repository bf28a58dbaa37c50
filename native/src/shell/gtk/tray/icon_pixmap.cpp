/*
 * Turns one icon into pixmaps of several sizes, so that a tray host can pick a close fit, and
 * packs them into a GVariant. icon_pixmaps() takes the pictures from icon_sizes(), which chooses
 * the sides and has scaled() make each from the icon itself rather than from another scaled copy.
 * The bytes are reordered to ARGB only while packing. A size that gdk-pixbuf cannot make is left
 * out, and the others still go.
 */
#include "shell/gtk/tray/icon_pixmap.hpp"

#include <algorithm>
#include <cstring>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/gtk/gobject_ptr.hpp"

namespace zorvia::shell::gtk::tray {
namespace {

constexpr std::size_t bytes_per_pixel = 4;

std::uint32_t longer_side(const TrayImage& image) {
    return std::max(image.width, image.height);
}

// The shorter side at `side` for the longer one, rounded, never below one pixel.
std::uint32_t scaled_shorter(std::uint32_t shorter, std::uint32_t longer, std::uint32_t side) {
    // Adding half the divisor rounds to the nearest: a 48x20 icon at side 16 gives (320 + 24) / 48
    // = 7. The product is 64-bit so that it cannot overflow, and longer must not be zero. A 200x1
    // icon at side 16 gives (16 + 100) / 200 = 0, which the next line lifts to 1.
    const std::uint64_t scaled = (std::uint64_t{shorter} * side + longer / 2) / longer;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(scaled, 1));
}

// The icon with its longer side at `side`. gdk-pixbuf weighs colours by their alpha while it
// filters, so transparent pixels lend no colour to their neighbours.
std::optional<TrayImage> scaled(const TrayImage& icon, std::uint32_t side, GdkInterpType filter) {
    const std::uint32_t longer = longer_side(icon);
    const std::uint32_t width =
        icon.width == longer ? side : scaled_shorter(icon.width, longer, side);
    const std::uint32_t height =
        icon.height == longer ? side : scaled_shorter(icon.height, longer, side);
    // The pixbuf only reads the icon's pixels, for the length of this call.
    auto source = adopt(
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                 static_cast<int>(icon.width), static_cast<int>(icon.height),
                                 static_cast<int>(icon.width * bytes_per_pixel), nullptr, nullptr));
    if (source == nullptr) {
        return std::nullopt;
    }
    auto result = adopt(gdk_pixbuf_scale_simple(source.get(), static_cast<int>(width),
                                                static_cast<int>(height), filter));
    if (result == nullptr) {
        return std::nullopt;
    }
    TrayImage image{.width = width, .height = height, .rgba = {}};
    image.rgba.resize(std::size_t{width} * height * bytes_per_pixel);
    const guchar* pixels = gdk_pixbuf_read_pixels(result.get());
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(result.get()));
    const std::size_t row = std::size_t{width} * bytes_per_pixel;
    // gdk-pixbuf may pad its rows, while the copy is packed without gaps, so rows are copied one
    // by one and the padding is skipped.
    for (std::size_t y = 0; y < height; ++y) {
        std::memcpy(image.rgba.data() + y * row, pixels + y * stride, row);
    }
    return image;
}

} // namespace

std::vector<std::uint8_t> argb32_network_order(std::span<const std::uint8_t> rgba) {
    // Trailing bytes that fill no whole pixel are dropped, so at + 3 below stays within rgba: 10
    // bytes in give 8 out.
    std::vector<std::uint8_t> argb(rgba.size() - rgba.size() % bytes_per_pixel);
    for (std::size_t at = 0; at < argb.size(); at += bytes_per_pixel) {
        argb[at] = rgba[at + 3];
        argb[at + 1] = rgba[at];
        argb[at + 2] = rgba[at + 1];
        argb[at + 3] = rgba[at + 2];
    }
    return argb;
}

std::vector<TrayImage> icon_sizes(const TrayImage& icon) {
    if (!has_consistent_size(icon)) {
        return {};
    }
    const std::uint32_t own = longer_side(icon);
    std::vector<std::uint32_t> sides;
    for (const std::uint32_t side : tray_icon_sides) {
        // An 8 pixel icon keeps 16, 24, 32 and 48 but not 22; a 20 pixel icon keeps only 16.
        if (side < own || side % own == 0) {
            sides.push_back(side);
        }
    }
    // The icon's own side may already be in the list, so sorting brings equal sides together for
    // unique() to drop one. A 512 pixel icon adds 256 instead.
    sides.push_back(std::min(own, largest_tray_pixmap_side));
    std::ranges::sort(sides);
    const auto [first, last] = std::ranges::unique(sides);
    sides.erase(first, last);

    std::vector<TrayImage> images;
    for (const std::uint32_t side : sides) {
        if (side == own) {
            images.push_back(icon);
            continue;
        }
        auto image = scaled(icon, side, side < own ? GDK_INTERP_HYPER : GDK_INTERP_NEAREST);
        if (image.has_value()) {
            images.push_back(std::move(*image));
        }
    }
    return images;
}

VariantPtr icon_pixmaps(const std::optional<TrayImage>& icon) {
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    for (const TrayImage& image : icon.has_value() ? icon_sizes(*icon) : std::vector<TrayImage>{}) {
        const std::vector<std::uint8_t> argb = argb32_network_order(image.rgba);
        // The array copies the bytes, so argb may go at the end of each pass; @ay then hands it to
        // the builder.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(),
                                                    sizeof(std::uint8_t));
        g_variant_builder_add(&pixmaps, "(ii@ay)", static_cast<std::int32_t>(image.width),
                              static_cast<std::int32_t>(image.height), bytes);
    }
    return own_variant(g_variant_builder_end(&pixmaps));
}

} // namespace zorvia::shell::gtk::tray
