#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "process.hpp"
#include "wayland_desktop.hpp"

namespace zorvia::functional {

// A headless sway session, the Wayland desktop of tests: wlroots' headless backend with its
// software renderer, one 1280 x 800 output at the given scale, and windows of the program under
// test floating at their own size without borders, so that page coordinates match the X11 runs.
// sway refuses to run as root, so it runs in a user namespace of its own where it is not. With it
// comes what a test needs to see and drive windows: the window tree (swaymsg), screenshots
// (grim), a virtual US keyboard and the pointer (sway's cursor commands).
class SwayDisplay : public WaylandDesktop {
public:
    SwayDisplay(const std::filesystem::path& folder, double scale);
    ~SwayDisplay() override;
    SwayDisplay(const SwayDisplay&) = delete;
    SwayDisplay& operator=(const SwayDisplay&) = delete;

    std::map<std::string, std::string> client_environment() const override;
    std::map<std::string, std::string> session_environment() const override;

    std::optional<Rect> wait_for_window(const std::string& title,
                                        std::chrono::milliseconds timeout) override;
    int count_windows(const std::string& title) override;
    bool is_focused(const std::string& title) override;
    void close_window(const std::string& title) override;

    void screenshot(const std::filesystem::path& file) override;
    Rect output() const override { return output_; }
    // Gives the output another mode, in physical pixels.
    void resize_output(int width, int height);

    // Through the compositor's own cursor, which a virtual pointer plugged into the seat lets
    // reach windows as real pointer events.
    void move_pointer(int x, int y) override;
    void press_button(const std::string& button) override;
    void release_button(const std::string& button) override;
    // As a mouse moves, so that a window being moved follows it.
    void move_pointer_by(int dx, int dy) override;

    void type(const std::string& text) override;
    void press(const std::vector<std::string>& keys) override;

    CommandResult swaymsg(const std::vector<std::string>& arguments);

protected:
    std::optional<Image> capture(const Rect& area) override;

private:
    // Runs a program as a client of this display.
    CommandResult client(std::vector<std::string> command);
    std::optional<nlohmann::json> tree();

    std::filesystem::path folder_;
    std::filesystem::path runtime_;
    std::filesystem::path socket_;
    std::filesystem::path ipc_socket_;
    double scale_ = 1;
    Rect output_;
    std::unique_ptr<ChildProcess> server_;
    // Keep a keyboard and a pointer plugged into the seat, so that clients have both before the
    // first key or click.
    std::unique_ptr<ChildProcess> keyboard_;
    std::unique_ptr<ChildProcess> pointer_;
};

} // namespace zorvia::functional
