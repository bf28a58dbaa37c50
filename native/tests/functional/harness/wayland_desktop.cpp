/*
 * Turns screen captures into answers a test can check: the colour at a point, the area a colour
 * covers, whether a region has changed. Pixel reads go through the virtual capture(), so each
 * compositor supplies its own, and read_ppm() decodes a capture that comes as a PPM file. Callers
 * give layout coordinates while images hold physical pixels; the ratio between the requested area
 * and the image's size converts one to the other. The waits repeat these reads until they succeed
 * or time runs out.
 */
#include "wayland_desktop.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace zorvia::functional {

std::optional<WaylandDesktop::Image> WaylandDesktop::read_ppm(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::string magic;
    int width = 0;
    int height = 0;
    int maximum = 0;
    stream >> magic >> width >> height >> maximum;
    stream.get(); // the one white-space byte before the samples
    // A missing file or a header that does not parse ends here too, as the stream has failed by
    // then. A maximum of 255 means one byte per sample, which the copy below relies on.
    if (!stream || magic != "P6" || maximum != 255 || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    std::string rgb(static_cast<std::size_t>(width) * height * 3, '\0');
    if (!stream.read(rgb.data(), std::ssize(rgb))) {
        return std::nullopt;
    }
    Image image{.width = width, .height = height, .rgba = {}};
    image.rgba.reserve(rgb.size() / 3 * 4);
    for (std::size_t sample = 0; sample < rgb.size(); sample += 3) {
        image.rgba.append(rgb, sample, 3);
        image.rgba.push_back(static_cast<char>(255));
    }
    return image;
}

VirtualDisplay::Color WaylandDesktop::pixel(int x, int y) {
    const Rect bounds = output();
    const int left = std::max(bounds.x, x - 2);
    const int top = std::max(bounds.y, y - 2);
    // Up to five pixels each way, cut at the output's edges: at x = 0 on an output starting at 0
    // the area runs from 0 to 3. A point far outside leaves a negative size and so gives -1s.
    const Rect area{left, top, std::min(bounds.x + bounds.width, x + 3) - left,
                    std::min(bounds.y + bounds.height, y + 3) - top};
    const auto image = capture(area);
    if (!image || image->width == 0 || image->height == 0 || area.width <= 0 || area.height <= 0) {
        return {-1, -1, -1};
    }
    // The 0.5 aims at the logical pixel's middle: with x = 100, area.x = 98 and 5 logical pixels
    // captured as 10, 2.5 * 10 / 5 gives column 5.
    const int column = std::min(image->width - 1,
                                static_cast<int>((x + 0.5 - area.x) * image->width / area.width));
    const int row = std::min(image->height - 1,
                             static_cast<int>((y + 0.5 - area.y) * image->height / area.height));
    const auto* sample = reinterpret_cast<const unsigned char*>(image->rgba.data()) +
                         (static_cast<std::size_t>(row) * image->width + column) * 4;
    return {sample[0], sample[1], sample[2]};
}

bool WaylandDesktop::wait_for_pixel(int x, int y, VirtualDisplay::Color color,
                                    std::chrono::milliseconds timeout) {
    return poll_until([&] { return pixel(x, y).near(color); }, timeout);
}

std::optional<WaylandDesktop::Rect> WaylandDesktop::find_color(Rect within,
                                                               VirtualDisplay::Color color) {
    const auto image = capture(within);
    if (!image || image->width == 0 || image->height == 0) {
        return std::nullopt;
    }
    const auto* rgba = reinterpret_cast<const unsigned char*>(image->rgba.data());
    // The bounds start inverted, so the first match sets all four, and a right still at -1 means
    // nothing matched.
    int left = image->width;
    int top = image->height;
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const auto* sample = rgba + (static_cast<std::size_t>(y) * image->width + x) * 4;
            if (sample[3] != 0 &&
                VirtualDisplay::Color{sample[0], sample[1], sample[2]}.near(color)) {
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
    // Back from the capture's physical pixels to layout coordinates.
    const double sx = static_cast<double>(within.width) / image->width;
    const double sy = static_cast<double>(within.height) / image->height;
    // Rounds outward so that no matching pixel is cut off. At scale 2, columns 3 to 6 become
    // floor(1.5) = 1 and ceil(3.5) = 4, a width of 3.
    const int x0 = within.x + static_cast<int>(std::floor(left * sx));
    const int y0 = within.y + static_cast<int>(std::floor(top * sy));
    const int x1 = within.x + static_cast<int>(std::ceil((right + 1) * sx));
    const int y1 = within.y + static_cast<int>(std::ceil((bottom + 1) * sy));
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

std::string WaylandDesktop::snapshot(const Rect& area) {
    auto image = capture(area);
    return image ? std::move(image->rgba) : std::string();
}

bool WaylandDesktop::wait_for_change(const Rect& area, const std::string& before,
                                     std::chrono::milliseconds timeout) {
    std::string last;
    return poll_until(
        [&] {
            auto now = snapshot(area);
            // Needs two equal captures in a row that differ from `before`. The first poll cannot
            // succeed, as `last` is still empty, and a failed capture never counts as a change.
            const bool settled = !now.empty() && now != before && now == last;
            last = std::move(now);
            return settled;
        },
        timeout, std::chrono::milliseconds(150));
}

void WaylandDesktop::click(int x, int y, const std::string& button) {
    move_pointer(x, y);
    press_button(button);
    release_button(button);
}

} // namespace zorvia::functional
