#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"

struct _XDisplay;

namespace zorvia::functional {

// Asks `done` every `every` until it holds; false when it still does not after `timeout`.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds every = std::chrono::milliseconds(100));

// An X window id; kept free of Xlib's macros, which clash with GoogleTest.
using WindowId = unsigned long;

// An Xvfb server on a free display of the sandbox, with what a test needs to see and drive
// windows: find them, close them as a user would, take screenshots, type and click.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::filesystem::path& folder);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }

    // The top-level window titled `title`, once it is mapped.
    std::optional<WindowId> wait_for_window(const std::string& title,
                                            std::chrono::milliseconds timeout);
    // Titles of the mapped top-level windows big enough to be seen (helpers' 10 x 10 ones are not).
    std::vector<std::string> window_titles();
    // Asks the window to close, the way a window manager's close button does.
    void request_close(WindowId window);
    struct Geometry {
        int width = 0;
        int height = 0;
    };
    Geometry geometry(WindowId window);
    struct Point {
        int x = 0;
        int y = 0;
    };
    // The window's top-left corner in root coordinates.
    Point position(WindowId window);
    std::string window_class(WindowId window);
    bool has_icon(WindowId window);

    struct Color {
        int red = 0;
        int green = 0;
        int blue = 0;
        bool near(Color other, int tolerance = 40) const;
    };
    // The colour on screen at root coordinates (x, y).
    Color pixel(int x, int y);
    struct Area {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // The smallest area, within `within`, that holds every pixel near `color`; none when no pixel
    // is. One read of the screen.
    std::optional<Area> find_color(Area within, Color color, int tolerance = 40);
    // Waits until the screen shows `color` at (x, y).
    bool wait_for_pixel(int x, int y, Color color, std::chrono::milliseconds timeout);
    void click(int x, int y);

    void screenshot(const std::filesystem::path& file);
    CommandResult xdotool(const std::vector<std::string>& arguments);

private:
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
    _XDisplay* display_ = nullptr;
};

} // namespace zorvia::functional
