#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "display.hpp"
#include "process.hpp"

namespace zorvia::functional {

// A headless sway session, the Wayland desktop of tests: wlroots' headless backend with its
// software renderer, one 1280 x 800 output at the given scale, and windows of the program under
// test floating at their own size without borders, so that page coordinates match the X11 runs.
// sway refuses to run as root, so it runs in a user namespace of its own where it is not. With it
// comes what a test needs to see and drive windows: the window tree, screenshots, pixels and the
// keyboard.
class SwayDisplay {
public:
    SwayDisplay(const std::filesystem::path& folder, double scale);
    ~SwayDisplay();
    SwayDisplay(const SwayDisplay&) = delete;
    SwayDisplay& operator=(const SwayDisplay&) = delete;

    // What a client needs to open its windows here.
    std::map<std::string, std::string> client_environment() const;

    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // The window titled `title`, once sway shows it; its content's place in layout coordinates.
    std::optional<Rect> wait_for_window(const std::string& title,
                                        std::chrono::milliseconds timeout);
    // How many windows titled `title` sway holds.
    int count_windows(const std::string& title);
    bool is_focused(const std::string& title);

    // The colour at layout coordinates (x, y), as the output shows it.
    VirtualDisplay::Color pixel(int x, int y);
    bool wait_for_pixel(int x, int y, VirtualDisplay::Color color,
                        std::chrono::milliseconds timeout);
    // The smallest area within `within` (layout coordinates, scale 1) holding every pixel near
    // `color`; none when no pixel is.
    std::optional<Rect> find_color(Rect within, VirtualDisplay::Color color);
    void screenshot(const std::filesystem::path& file);

    // The pointer, through the compositor's own cursor: to (x, y) in layout coordinates; a button
    // ("button1" is the main one, "button3" the menu one) pressed, let go, or both.
    void move_pointer(int x, int y);
    void press_button(const std::string& button);
    void release_button(const std::string& button);
    void click(int x, int y, const std::string& button = "button1");
    // Moves the pointer by (dx, dy) as a mouse does, so that a window being moved follows it.
    void move_pointer_by(int dx, int dy);

    // Types text, or presses named keys, into the focused window.
    void type(const std::string& text);
    void press(const std::vector<std::string>& keys);

    CommandResult swaymsg(const std::vector<std::string>& arguments);
    // What a program started by the test needs to be a client of this display.
    std::map<std::string, std::string> session_environment() const;

private:
    // Runs a program as a client of this display.
    CommandResult client(std::vector<std::string> command);
    std::optional<nlohmann::json> tree();
    // The samples of a screenshot of `area` in binary PPM form, with its width and height.
    struct Image {
        int width = 0;
        int height = 0;
        std::string rgb;
    };
    std::optional<Image> capture(const Rect& area);

    std::filesystem::path folder_;
    std::filesystem::path runtime_;
    std::filesystem::path socket_;
    std::filesystem::path ipc_socket_;
    std::unique_ptr<ChildProcess> server_;
    // Keep a keyboard and a pointer plugged into the seat, so that clients have both before the
    // first key or click.
    std::unique_ptr<ChildProcess> keyboard_;
    std::unique_ptr<ChildProcess> pointer_;
};

} // namespace zorvia::functional
