#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "display.hpp"

namespace zorvia::functional {

// A headless Wayland desktop for the program under test, whichever compositor runs it: what a
// test needs to see and drive windows there. Each compositor offers clients other ways to list
// windows, take screenshots and send input; the reading of pixels from a screenshot is the same.
class WaylandDesktop {
public:
    virtual ~WaylandDesktop() = default;
    WaylandDesktop() = default;
    WaylandDesktop(const WaylandDesktop&) = delete;
    WaylandDesktop& operator=(const WaylandDesktop&) = delete;

    // Areas and points are in layout coordinates: logical pixels, whatever the output's scale.
    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    // What a client needs to open its windows here.
    virtual std::map<std::string, std::string> client_environment() const = 0;
    // What a program started by the test needs to be a client of this session.
    virtual std::map<std::string, std::string> session_environment() const = 0;
    // The session bus of a desktop that brings its own; none where the test gives one.
    virtual std::optional<std::string> session_bus() const { return std::nullopt; }

    // The window titled `title`, once the compositor shows it: its content's place.
    virtual std::optional<Rect> wait_for_window(const std::string& title,
                                                std::chrono::milliseconds timeout) = 0;
    virtual int count_windows(const std::string& title) = 0;
    virtual bool is_focused(const std::string& title) = 0;
    // Asks the windows titled `title` to close, as the compositor's close binding does.
    virtual void close_window(const std::string& title) = 0;

    virtual void screenshot(const std::filesystem::path& file) = 0;
    // The output's width and height in layout coordinates, which keep a capture's points inside.
    virtual Rect output() const = 0;
    // The colour at (x, y) as the output shows it: -1s when it could not be read. It comes from
    // the middle of a few pixels around the point: at a fractional scale a logical pixel's edges
    // fall inside physical ones, which some compositors leave transparent in a capture.
    VirtualDisplay::Color pixel(int x, int y);
    bool wait_for_pixel(int x, int y, VirtualDisplay::Color color,
                        std::chrono::milliseconds timeout);
    // The smallest area within `within` holding every pixel near `color`; none when no pixel is.
    std::optional<Rect> find_color(Rect within, VirtualDisplay::Color color);
    // What `area` shows now, to compare with later; and the wait until it shows something else
    // and holds still, as a menu does once it has slid in.
    std::string snapshot(const Rect& area);
    bool wait_for_change(const Rect& area, const std::string& before,
                         std::chrono::milliseconds timeout);

    // The pointer: to (x, y); a button ("button1" is the main one, "button3" the menu one)
    // pressed, let go, or both; moved by (dx, dy) as a mouse does.
    virtual void move_pointer(int x, int y) = 0;
    virtual void press_button(const std::string& button) = 0;
    virtual void release_button(const std::string& button) = 0;
    virtual void click(int x, int y, const std::string& button = "button1");
    virtual void move_pointer_by(int dx, int dy) = 0;

    // Types text, or presses keys by their names ("Return", "Escape"), with modifiers held
    // ("ctrl+shift+n"), into the focused window.
    virtual void type(const std::string& text) = 0;
    virtual void press(const std::vector<std::string>& keys) = 0;

protected:
    // The output's samples within `area`, in its physical pixels (as many as the scale gives),
    // as binary RGBA; a transparent sample is one the compositor did not paint.
    struct Image {
        int width = 0;
        int height = 0;
        std::string rgba;
    };
    virtual std::optional<Image> capture(const Rect& area) = 0;
    // A binary PPM file (P6, 8-bit samples), as screenshot tools write them, every sample opaque.
    static std::optional<Image> read_ppm(const std::filesystem::path& file);
};

} // namespace zorvia::functional
