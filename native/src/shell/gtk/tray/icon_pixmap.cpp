#include "shell/gtk/tray/icon_pixmap.hpp"

namespace zorvia::shell::gtk::tray {
namespace {

constexpr std::size_t bytes_per_pixel = 4;

} // namespace

std::vector<std::uint8_t> argb32_network_order(std::span<const std::uint8_t> rgba) {
    std::vector<std::uint8_t> argb(rgba.size() - rgba.size() % bytes_per_pixel);
    for (std::size_t at = 0; at < argb.size(); at += bytes_per_pixel) {
        argb[at] = rgba[at + 3];
        argb[at + 1] = rgba[at];
        argb[at + 2] = rgba[at + 1];
        argb[at + 3] = rgba[at + 2];
    }
    return argb;
}

VariantPtr icon_pixmaps(const std::optional<TrayImage>& icon) {
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    if (icon.has_value() && has_consistent_size(*icon)) {
        const std::vector<std::uint8_t> argb = argb32_network_order(icon->rgba);
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(),
                                                    sizeof(std::uint8_t));
        g_variant_builder_add(&pixmaps, "(ii@ay)", static_cast<std::int32_t>(icon->width),
                              static_cast<std::int32_t>(icon->height), bytes);
    }
    return own_variant(g_variant_builder_end(&pixmaps));
}

} // namespace zorvia::shell::gtk::tray
