#include <algorithm>
#include <cstdint>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <string>
#include <vector>
#include <zlib.h>

#include <gtest/gtest.h>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/pixbuf_image_decoder.hpp"

namespace zorvia::shell::gtk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes pixels (4 or 3 channels, rows packed) with gdk-pixbuf's saver for `format`.
Bytes encode(const Bytes& pixels, int width, int height, bool alpha, const char* format,
             const char* option_key = nullptr, const char* option_value = nullptr) {
    const int channels = alpha ? 4 : 3;
    auto data = g_bytes_new(pixels.data(), pixels.size());
    const auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(data, GDK_COLORSPACE_RGB, alpha ? 1 : 0, 8,
                                                        width, height, width * channels));
    g_bytes_unref(data);
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* raw_error = nullptr;
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, format, &raw_error,
                                                 option_key, option_value, nullptr) != 0;
    const GErrorPtr error(raw_error);
    const GCharPtr owned(buffer);
    if (!saved) {
        ADD_FAILURE() << "cannot save " << format << ": " << (error ? error->message : "?");
        return {};
    }
    return {buffer, buffer + size};
}

std::expected<groups::Image, std::string> decode(const Bytes& bytes) {
    return PixbufImageDecoder().decode(bytes);
}

// The refusal text, or a note that the bytes were decoded.
std::string refusal_of(const Bytes& bytes) {
    const auto image = decode(bytes);
    return image ? "decoded " + std::to_string(image->width()) + " × " +
                       std::to_string(image->height())
                 : image.error();
}

// Colours behind small alphas: premultiplying and undoing it would change almost all of them.
Bytes translucent_pixels(int width, int height) {
    Bytes pixels;
    const std::uint8_t alphas[] = {0, 1, 2, 64, 127, 128, 200, 254, 255};
    for (int index = 0; index < width * height; ++index) {
        pixels.push_back(static_cast<std::uint8_t>(201 + index));
        pixels.push_back(static_cast<std::uint8_t>(17 * index));
        pixels.push_back(static_cast<std::uint8_t>(255 - 3 * index));
        pixels.push_back(alphas[static_cast<std::size_t>(index) % std::size(alphas)]);
    }
    return pixels;
}

TEST(PixbufImageDecoder, KeepsStraightAlphaExactly) {
    // ICO keeps 32-bit pixels as they are, like PNG.
    for (const char* format : {"png", "ico"}) {
        const Bytes pixels = translucent_pixels(16, 16);
        const auto image = decode(encode(pixels, 16, 16, true, format));
        ASSERT_TRUE(image) << format << ": " << image.error();
        EXPECT_EQ(image->width(), 16U) << format;
        EXPECT_EQ(image->height(), 16U) << format;
        EXPECT_EQ(Bytes(image->rgba().begin(), image->rgba().end()), pixels) << format;
    }
}

TEST(PixbufImageDecoder, AddsOpaqueAlphaAndSkipsRowPadding) {
    // Five RGB pixels are 15 bytes, kept in rows of 16: a decoder that ignores the padding
    // shifts every row after the first.
    const int width = 5;
    const int height = 3;
    Bytes rgb;
    Bytes expected;
    for (int index = 0; index < width * height; ++index) {
        const auto red = static_cast<std::uint8_t>(10 * index);
        const auto green = static_cast<std::uint8_t>(250 - 7 * index);
        const auto blue = static_cast<std::uint8_t>(index);
        rgb.insert(rgb.end(), {red, green, blue});
        expected.insert(expected.end(), {red, green, blue, 255});
    }
    const auto image = decode(encode(rgb, width, height, false, "png"));
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(Bytes(image->rgba().begin(), image->rgba().end()), expected);
}

TEST(PixbufImageDecoder, DecodesJpegAsOpaque) {
    // Left half orange, right half teal; JPEG is lossy, so colours are compared with a margin
    // away from the edge between the halves.
    const int width = 33;
    const int height = 9;
    Bytes rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool left = x < width / 2;
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(left ? 240 : 0),
                                   static_cast<std::uint8_t>(left ? 140 : 128),
                                   static_cast<std::uint8_t>(left ? 0 : 128)});
        }
    }
    const auto image = decode(encode(rgb, width, height, false, "jpeg", "quality", "100"));
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width(), 33U);
    ASSERT_EQ(image->height(), 9U);
    const auto rgba = image->rgba();
    for (std::size_t pixel = 0; pixel < rgba.size() / 4; ++pixel) {
        EXPECT_EQ(rgba[pixel * 4 + 3], 255) << pixel;
    }
    const auto near = [](int actual, int expected) { return std::abs(actual - expected) <= 12; };
    for (int y = 0; y < height; ++y) {
        const std::size_t first = static_cast<std::size_t>(y * width) * 4;
        const std::size_t last = first + static_cast<std::size_t>(width - 1) * 4;
        EXPECT_TRUE(near(rgba[first], 240) && near(rgba[first + 1], 140) &&
                    near(rgba[first + 2], 0))
            << "row " << y << " starts with " << int(rgba[first]) << "," << int(rgba[first + 1])
            << "," << int(rgba[first + 2]);
        EXPECT_TRUE(near(rgba[last], 0) && near(rgba[last + 1], 128) && near(rgba[last + 2], 128))
            << "row " << y << " ends with " << int(rgba[last]) << "," << int(rgba[last + 1]) << ","
            << int(rgba[last + 2]);
    }
}

// A GIF of one red pixel (palette red, blue; index 0 in LZW codes of three bits: clear, 0, end)
// at `left` in an image `width` pixels wide.
Bytes gif_with_one_red_pixel(std::uint8_t width, std::uint8_t left) {
    return {'G',  'I',  'F',  '8', '9', 'a', width, 0, 1, 0, 0x80, 0, 0, 0xff, 0,    0, 0,   0,
            0xff, 0x2c, left, 0,   0,   0,   1,     0, 1, 0, 0,    2, 2, 0x44, 0x01, 0, 0x3b};
}

TEST(PixbufImageDecoder, DecodesGif) {
    // The second has its only frame in the middle of a wider image: rows the frame leaves
    // untouched are no sign of a file that ends early.
    for (const std::uint8_t width : {1, 3}) {
        const std::uint8_t left = width / 2;
        const auto image = decode(gif_with_one_red_pixel(width, left));
        ASSERT_TRUE(image) << image.error();
        ASSERT_EQ(image->width(), width);
        ASSERT_EQ(image->height(), 1U);
        const auto pixel = image->rgba().subspan(std::size_t{left} * 4, 4);
        EXPECT_EQ(Bytes(pixel.begin(), pixel.end()), (Bytes{0xff, 0, 0, 0xff}));
    }
}

TEST(PixbufImageDecoder, RefusesOtherFormatsBeforeDecoding) {
    const Bytes pixels = translucent_pixels(4, 4);
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)";
    const std::string words = "this is no image at all, just some words";
    // The BMP loader trusts the header's own size: this one asks it for 2.4 GB.
    Bytes bmp_bomb = {'B', 'M', 0xae, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0x94, 0x94, 0x94};
    const std::pair<const char*, Bytes> cases[] = {
        {"BMP", encode(pixels, 4, 4, true, "bmp")},
        {"BMP with a huge header", bmp_bomb},
        {"TIFF", encode(pixels, 4, 4, true, "tiff")},
        {"SVG", Bytes(svg.begin(), svg.end())},
        {"words", Bytes(words.begin(), words.end())},
        {"a PNG signature cut short", {0x89, 'P', 'N', 'G'}},
    };
    for (const auto& [name, bytes] : cases) {
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(refusal_of(bytes),
                  "the image format is not supported: PNG, JPEG, GIF and ICO images are accepted")
            << name;
    }
    EXPECT_EQ(refusal_of({}), "the image data is empty");
}

// A small opaque JPEG from gdk-pixbuf's saver: baseline, Huffman-coded.
Bytes saved_jpeg() {
    Bytes rgb;
    for (int index = 0; index < 16 * 16; ++index) {
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(index), 90, 200});
    }
    return encode(rgb, 16, 16, false, "jpeg");
}

// Where the frame header (baseline, three components) starts.
std::size_t frame_header_of(const Bytes& jpeg) {
    const Bytes header = {0xff, 0xc0, 0x00, 0x11};
    const auto found = std::ranges::search(jpeg, header);
    EXPECT_FALSE(found.empty()) << "the saver wrote no baseline frame header";
    return static_cast<std::size_t>(found.begin() - jpeg.begin());
}

Bytes with_frame_code(Bytes jpeg, std::size_t frame, std::uint8_t code) {
    jpeg.at(frame + 1) = code;
    return jpeg;
}

Bytes with_bytes_at(Bytes jpeg, std::size_t at, const Bytes& bytes) {
    jpeg.insert(jpeg.begin() + static_cast<long>(at), bytes.begin(), bytes.end());
    return jpeg;
}

TEST(PixbufImageDecoder, RefusesArithmeticCodedJpegBeforeDecoding) {
    // These are Huffman-coded files relabelled, which gdk-pixbuf would decode as noise or refuse
    // with its own text; the file in the image fuzz corpus that it spins on for minutes is refused
    // by the same check.
    const Bytes jpeg = saved_jpeg();
    const std::size_t frame = frame_header_of(jpeg);
    // Stray bytes, a stuffed zero and fill bytes before a marker: the decoder skips them all
    // and finds the frame header behind them, and so must the check.
    const Bytes stray = {'G', 'I', 'F', '8', '9', 'a', 0xff, 0x00, 0xff, 0xff};
    const std::pair<const char*, Bytes> cases[] = {
        {"sequential", with_frame_code(jpeg, frame, 0xc9)},
        {"progressive", with_frame_code(jpeg, frame, 0xca)},
        {"progressive behind stray bytes",
         with_bytes_at(with_frame_code(jpeg, frame, 0xca), frame, stray)},
        // A segment length below its own two bytes reads as an empty segment.
        {"progressive behind segments of length 0 and 1",
         with_bytes_at(with_frame_code(jpeg, frame, 0xca), frame,
                       {0xff, 0xe0, 0x00, 0x00, 0xff, 0xfe, 0x00, 0x01})},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_EQ(refusal_of(bytes),
                  "the image format is not supported: JPEG images with arithmetic coding are not "
                  "accepted")
            << name;
    }
    // Frame codes inside a segment are data, not markers: a comment holding one before the
    // real header leaves the file a Huffman-coded one that decodes.
    const Bytes comment = {0xff, 0xfe, 0x00, 0x06, 0xff, 0xca, 0x00, 0x11};
    EXPECT_EQ(refusal_of(with_bytes_at(jpeg, frame, comment)), "decoded 16 × 16");
    EXPECT_EQ(refusal_of(with_bytes_at(jpeg, frame, stray)), "decoded 16 × 16");
}

void append_big_endian(Bytes& bytes, std::uint32_t value) {
    for (const int shift : {24, 16, 8, 0}) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void append_chunk(Bytes& png, const char* type, const Bytes& data) {
    append_big_endian(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    append_big_endian(png, static_cast<std::uint32_t>(crc32(
                               0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// A valid PNG header announcing the size, then the start of the pixel data (the decoder learns
// the size once that starts) and no more.
Bytes png_header_claiming(std::uint32_t width, std::uint32_t height) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    append_big_endian(header, width);
    append_big_endian(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, no interlace
    append_chunk(png, "IHDR", header);
    Bytes zeros(4096, 0);
    Bytes packed(compressBound(zeros.size()));
    uLongf packed_size = packed.size();
    compress(packed.data(), &packed_size, zeros.data(), zeros.size());
    packed.resize(packed_size);
    append_chunk(png, "IDAT", packed);
    return png;
}

std::string too_large(const std::string& size) {
    return "an image of " + size +
           " pixels is too large: at most 16384 pixels on a side and 33554432 pixels in all are "
           "accepted";
}

TEST(PixbufImageDecoder, RefusesSizesPastTheLimitsFromTheHeader) {
    // The refusal text is ours, given by the size check before the loader allocates: 100000 ×
    // 100000 would be 40 GB, and without the check a decoder would try to allocate for the
    // smaller two before finding the data missing.
    const std::pair<Bytes, std::string> cases[] = {
        {png_header_claiming(100000, 100000), too_large("100000 × 100000")},
        {png_header_claiming(16385, 1), too_large("16385 × 1")},
        {png_header_claiming(1, 16385), too_large("1 × 16385")},
        {png_header_claiming(8192, 8192), too_large("8192 × 8192")},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(refusal_of(bytes), expected);
    }
    // Within the limits the same header is decoded as far as it goes: the data is missing.
    const auto within = decode(png_header_claiming(16384, 2048));
    ASSERT_FALSE(within);
    EXPECT_TRUE(within.error().starts_with("the image could not be decoded: ")) << within.error();
}

TEST(PixbufImageDecoder, DamagedDataGivesATextNotACrash) {
    const Bytes png = encode(translucent_pixels(8, 8), 8, 8, true, "png");
    ASSERT_GT(png.size(), 60U);
    const std::pair<const char*, Bytes> cases[] = {
        {"truncated PNG", Bytes(png.begin(), png.begin() + static_cast<long>(png.size()) / 2)},
        {"PNG signature and nothing after", Bytes(png.begin(), png.begin() + 8)},
        {"JPEG marker and garbage", {0xff, 0xd8, 0xff, 'n', 'o', 't', ' ', 'J', 'P', 'E', 'G'}},
        {"icon directory pointing past the end",
         {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0xff, 0xff, 0, 0, 22, 0, 0, 0}},
        {"damaged PNG",
         [&] {
             Bytes damaged = png;
             damaged[damaged.size() / 2] ^= 0xff;
             return damaged;
         }()},
    };
    for (const auto& [name, bytes] : cases) {
        const auto image = decode(bytes);
        ASSERT_FALSE(image) << name;
        EXPECT_TRUE(image.error().starts_with("the image could not be decoded: ") &&
                    image.error().size() > 33)
            << name << ": " << image.error();
    }
}

} // namespace
} // namespace zorvia::shell::gtk
