#include "wayland_desktop.hpp"

#include <algorithm>
#include <fstream>

namespace zorvia::functional {

std::optional<WaylandDesktop::Image> WaylandDesktop::read_ppm(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::string magic;
    Image image;
    int maximum = 0;
    stream >> magic >> image.width >> image.height >> maximum;
    stream.get(); // the one white-space byte before the samples
    if (!stream || magic != "P6" || maximum != 255 || image.width <= 0 || image.height <= 0) {
        return std::nullopt;
    }
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    if (!stream.read(image.rgb.data(), std::ssize(image.rgb))) {
        return std::nullopt;
    }
    return image;
}

VirtualDisplay::Color WaylandDesktop::pixel(int x, int y) {
    const auto image = capture({x, y, 1, 1});
    if (!image) {
        return {-1, -1, -1};
    }
    const auto* rgb = reinterpret_cast<const unsigned char*>(image->rgb.data());
    return {rgb[0], rgb[1], rgb[2]};
}

bool WaylandDesktop::wait_for_pixel(int x, int y, VirtualDisplay::Color color,
                                    std::chrono::milliseconds timeout) {
    return poll_until([&] { return pixel(x, y).near(color); }, timeout);
}

std::optional<WaylandDesktop::Rect> WaylandDesktop::find_color(Rect within,
                                                               VirtualDisplay::Color color) {
    const auto image = capture(within);
    if (!image) {
        return std::nullopt;
    }
    const auto* rgb = reinterpret_cast<const unsigned char*>(image->rgb.data());
    int left = image->width;
    int top = image->height;
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const auto* sample = rgb + (static_cast<std::size_t>(y) * image->width + x) * 3;
            if (VirtualDisplay::Color{sample[0], sample[1], sample[2]}.near(color)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        return std::nullopt;
    }
    return Rect{within.x + left, within.y + top, right - left + 1, bottom - top + 1};
}

void WaylandDesktop::click(int x, int y, const std::string& button) {
    move_pointer(x, y);
    press_button(button);
    release_button(button);
}

} // namespace zorvia::functional
