/*
 * Checks how icon_pixmaps turns one RGBA image into the a(iiay) list of sizes that tray hosts
 * read. pixmaps_of makes that call and decodes the result into plain Pixmap structs, so the tests
 * can compare sides and bytes directly. The first test runs a table of source sizes in one uniform
 * colour, which pins down the sizes offered and the byte order. The second uses images with a
 * sharp edge, where wrong blending or smoothing shows. No bus is involved.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/gtk/tray/icon_pixmap.hpp"

namespace zorvia::shell::gtk::tray {
namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;

TrayImage filled(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) {
    TrayImage image{.width = width, .height = height, .rgba = {}};
    // Widening one side first makes the product 64-bit, so large sides cannot wrap the pixel
    // count.
    for (std::uint64_t pixel = 0; pixel < std::uint64_t{width} * height; ++pixel) {
        image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
    }
    return image;
}

// Each pixmap as (width, height, ARGB bytes), read back from the bus value.
struct Pixmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> argb;
};

// An array without children gives an empty vector, which is what the cases without a usable icon
// expect.
std::vector<Pixmap> pixmaps_of(const std::optional<TrayImage>& icon) {
    const VariantPtr value = icon_pixmaps(icon);
    EXPECT_TRUE(g_variant_is_of_type(value.get(), G_VARIANT_TYPE("a(iiay)")));
    std::vector<Pixmap> pixmaps;
    for (gsize index = 0; index < g_variant_n_children(value.get()); ++index) {
        Pixmap pixmap;
        GVariant* raw_bytes = nullptr;
        // The @ in the format returns the byte array as a GVariant with its own reference, which
        // the VariantPtr below takes over.
        g_variant_get_child(value.get(), index, "(ii@ay)", &pixmap.width, &pixmap.height,
                            &raw_bytes);
        const VariantPtr bytes(raw_bytes);
        gsize size = 0;
        // The pointer refers to memory held by `bytes`, so the data is copied before this pass of
        // the loop ends.
        const auto* data =
            static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes.get(), &size, 1));
        pixmap.argb.assign(data, data + size);
        pixmaps.push_back(std::move(pixmap));
    }
    return pixmaps;
}

TEST(TrayIconPixmaps, OfferTheCommonSidesWithoutBlurryEnlargementsKeepingShapeAndByteOrder) {
    struct Case {
        const char* what;
        std::optional<TrayImage> icon;
        std::vector<Size> sizes;
    };
    // Half-transparent, so that premultiplying or swapping channels shows.
    constexpr std::array<std::uint8_t, 4> colour{0x10, 0x20, 0x30, 0x80};
    // The longer side is fitted to 16, 22, 24, 32 and 48: 64 x 32 at 22 becomes 22 x 11. Shrinking
    // may use any ratio, enlarging only whole multiples, so a 4-pixel icon gets 16 and 24 but not
    // 22. The icon's own size is offered too, up to 256 on the longer side, so 512 x 256 ends in
    // 256 x 128. An image of 2 x 2 needs 16 bytes; with four it counts as no icon.
    const std::vector<Case> cases{
        {"larger than every common side",
         filled(64, 64, colour),
         {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}},
        {"one of the common sides",
         filled(48, 48, colour),
         {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}}},
        {"wide",
         filled(64, 32, colour),
         {{16, 8}, {22, 11}, {24, 12}, {32, 16}, {48, 24}, {64, 32}}},
        {"tall, between common sides", filled(10, 20, colour), {{8, 16}, {10, 20}}},
        {"a 16-pixel icon doubled and tripled",
         filled(16, 16, colour),
         {{16, 16}, {32, 32}, {48, 48}}},
        {"tiny: whole multiples only",
         filled(4, 4, colour),
         {{4, 4}, {16, 16}, {24, 24}, {32, 32}, {48, 48}}},
        {"a thin line keeps a pixel",
         filled(96, 1, colour),
         {{16, 1}, {22, 1}, {24, 1}, {32, 1}, {48, 1}, {96, 1}}},
        {"huge: capped",
         filled(512, 256, colour),
         {{16, 8}, {22, 11}, {24, 12}, {32, 16}, {48, 24}, {256, 128}}},
        {"no icon", std::nullopt, {}},
        {"pixels that do not fill the size", TrayImage{2, 2, {1, 2, 3, 4}}, {}},
        {"no pixels", TrayImage{0, 0, {}}, {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        std::vector<Size> sizes;
        for (const Pixmap& pixmap : pixmaps_of(each.icon)) {
            sizes.emplace_back(pixmap.width, pixmap.height);
            // Checked before the loop below, which reads four bytes at a time and relies on a
            // whole number of pixels.
            ASSERT_EQ(pixmap.argb.size(), std::size_t{4} * pixmap.width * pixmap.height);
            // A uniform icon stays uniform at every size: alpha first, colours not multiplied.
            for (std::size_t at = 0; at < pixmap.argb.size(); at += 4) {
                ASSERT_EQ(std::vector<std::uint8_t>(pixmap.argb.begin() + at,
                                                    pixmap.argb.begin() + at + 4),
                          (std::vector<std::uint8_t>{0x80, 0x10, 0x20, 0x30}))
                    << pixmap.width << "x" << pixmap.height << " at byte " << at;
            }
        }
        // The order counts as well: sizes are expected from small to large, with the icon's own
        // size in its place.
        EXPECT_EQ(sizes, each.sizes);
    }
}

// The ARGB pixel at (x, y) of the pixmap that is `side` wide.
std::array<std::uint8_t, 4> pixel_at(const std::vector<Pixmap>& pixmaps, std::int32_t side,
                                     std::int32_t x, std::int32_t y) {
    // Looks up by width alone, which is enough for the square images used here.
    const auto found = std::ranges::find(pixmaps, side, &Pixmap::width);
    // The failure is recorded and zeros are returned, so the caller goes on without reading
    // through an end iterator.
    if (found == pixmaps.end()) {
        ADD_FAILURE() << "no pixmap " << side << " wide";
        return {};
    }
    // Rows follow each other without padding: in a 16-wide pixmap, pixel (1, 8) starts at byte (8
    // * 16 + 1) * 4 = 516.
    const auto at = (static_cast<std::size_t>(y) * found->width + x) * 4;
    return {found->argb[at], found->argb[at + 1], found->argb[at + 2], found->argb[at + 3]};
}

TEST(TrayIconPixmaps, ShrinkingBlendsOnlyVisibleColoursAndEnlargingKeepsEdgesSharp) {
    // Left half opaque red, right half fully transparent green: the green must not show.
    TrayImage half = filled(64, 64, {0xff, 0x00, 0x00, 0xff});
    // Blue is already zero from the red fill, so three of the four bytes are rewritten.
    for (std::size_t row = 0; row < 64; ++row) {
        for (std::size_t column = 32; column < 64; ++column) {
            const std::size_t at = (row * 64 + column) * 4;
            half.rgba[at] = 0x00;
            half.rgba[at + 1] = 0xff;
            half.rgba[at + 3] = 0x00;
        }
    }
    const auto shrunk = pixmaps_of(half);
    for (const std::int32_t side : {16, 22, 24}) {
        SCOPED_TRACE(side);
        EXPECT_EQ(pixel_at(shrunk, side, 0, side / 2),
                  (std::array<std::uint8_t, 4>{0xff, 0xff, 0, 0}));
        EXPECT_EQ(pixel_at(shrunk, side, side - 1, side / 2)[0], 0x00);
        for (std::int32_t x = 0; x < side; ++x) {
            const auto pixel = pixel_at(shrunk, side, x, side / 2);
            // A fully transparent pixel shows no colour, so its green is of no interest.
            if (pixel[0] > 0) {
                EXPECT_EQ(pixel[2], 0x00) << "green bled in at x " << x;
            }
        }
    }

    // A 2 x 2 checkerboard, black and white: every enlarged pixel is one of the two.
    const TrayImage board{
        2, 2, {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255}};
    const auto enlarged = pixmaps_of(board);
    for (const std::int32_t side : {16, 22, 24, 32, 48}) {
        SCOPED_TRACE(side);
        for (std::int32_t y = 0; y < side; ++y) {
            for (std::int32_t x = 0; x < side; ++x) {
                // The board is black where x and y fall in the same half. At side 22 each source
                // pixel covers 11 x 11, so (3, 4) is black and (3, 15) is white.
                const std::uint8_t shade = (x < side / 2) == (y < side / 2) ? 0x00 : 0xff;
                ASSERT_EQ(pixel_at(enlarged, side, x, y),
                          (std::array<std::uint8_t, 4>{0xff, shade, shade, shade}))
                    << x << "," << y;
            }
        }
    }
}

} // namespace
} // namespace zorvia::shell::gtk::tray
