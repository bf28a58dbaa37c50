#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"
#include "wayland_desktop.hpp"

struct _GDBusConnection;
struct _GVariant;

namespace zorvia::functional {

// A headless GNOME Shell 43 session, the GNOME desktop of tests: mutter's headless backend with
// one virtual monitor of 1600 x 1000 logical pixels at the given scale (a fractional one through
// mutter's "scale-monitor-framebuffer"), animations off, the overview left, and GNOME's own
// top bar and client-side decorated windows as people see them. It has a system and a session
// bus of its own; gnome-shell runs as an ordinary user in a user namespace, as root or not.
//
// The test sees and drives it through GNOME's own D-Bus services: screenshots through
// org.gnome.Shell.Screenshot (the display owns org.gnome.Screenshot, one of the names it
// answers), keys and the pointer through a org.gnome.Mutter.RemoteDesktop session, the scale
// through org.gnome.Mutter.DisplayConfig. What no service tells (where windows are, what the top
// bar says) a small extension of the test's own reads from the shell.
class GnomeDisplay : public WaylandDesktop {
public:
    GnomeDisplay(const std::filesystem::path& folder, double scale);
    ~GnomeDisplay() override;
    GnomeDisplay(const GnomeDisplay&) = delete;
    GnomeDisplay& operator=(const GnomeDisplay&) = delete;

    // The output in logical pixels (what windows, the pointer and screenshots' areas use).
    static constexpr int width = 1600;
    static constexpr int height = 1000;
    // The output's scale, as mutter applied it.
    double scale() const { return scale_; }

    // What a client needs to open its windows here.
    std::map<std::string, std::string> client_environment() const override;
    // What a program started by the test needs to be a client of this session (its buses too).
    std::map<std::string, std::string> session_environment() const override;
    std::optional<std::string> session_bus() const override { return session_bus_; }
    // XDG_DATA_HOME of the session: a desktop entry installed under its applications/ folder is
    // one the shell knows.
    const std::filesystem::path& data_home() const { return data_home_; }

    // The window titled `title`, once the shell shows it: its frame (the window's own area with
    // its client-side title bar, without the shadows), in logical coordinates.
    std::optional<Rect> wait_for_window(const std::string& title,
                                        std::chrono::milliseconds timeout) override;
    int count_windows(const std::string& title) override;
    bool is_focused(const std::string& title) override;
    // Moves the window's frame to (x, y), as a drag of its title bar would; false when it did
    // not get there.
    bool move_window(const std::string& title, int x, int y);
    // Closes the window as its title bar's close button does.
    void close_window(const std::string& title) override;

    // The whole output, or an area of it (logical coordinates), in its physical pixels.
    void screenshot(const std::filesystem::path& file) override;
    void screenshot(const std::filesystem::path& file, const Rect& area);
    Rect output() const override { return {0, 0, width, height}; }

    // The pointer, to (x, y) in logical coordinates; a button ("button1" is the main one,
    // "button3" the menu one) pressed, let go, or both.
    void move_pointer(int x, int y) override;
    void press_button(const std::string& button) override;
    void release_button(const std::string& button) override;
    // With a moment between the steps, as the remote session's events otherwise merge.
    void click(int x, int y, const std::string& button = "button1") override;
    void move_pointer_by(int dx, int dy) override;

    // Types text, or presses named keys (X keysym names, "ctrl+a" for a chord), into the
    // focused window.
    void type(const std::string& text) override;
    void press(const std::vector<std::string>& keys) override;

    // What the top bar's application menu says, and the id of the application the shell took
    // the focused window for ("window:N" for one it matched to no desktop entry).
    struct TopBarApp {
        std::string label;
        std::string app_id;
    };
    TopBarApp top_bar_app();

    // Whether some client owns `name` on the session bus.
    bool bus_name_has_owner(const std::string& name);

    // Runs JavaScript in the shell through the test's extension; its result as JSON text, or
    // none when it threw.
    std::optional<std::string> evaluate(const std::string& code);

protected:
    std::optional<Image> capture(const Rect& area) override;

private:
    // Everything once the shell runs and this display is on its bus: the scale, the overview
    // left, input and screenshots.
    void start_session(double scale);
    void stop();
    _GVariant* call(const char* destination, const char* path, const char* interface,
                    const char* method, _GVariant* parameters, std::string* error = nullptr);
    void remote(const char* method, _GVariant* parameters);
    void key(unsigned keysym, bool pressed);
    std::optional<Rect> window_rect(const std::string& title);
    void apply_scale(double wanted);

    std::filesystem::path folder_;
    std::filesystem::path runtime_;
    std::filesystem::path data_home_;
    std::string socket_;
    std::string session_bus_;
    std::string system_bus_;
    double scale_ = 1.0;
    std::unique_ptr<ChildProcess> system_bus_daemon_;
    std::unique_ptr<ChildProcess> session_bus_daemon_;
    std::unique_ptr<ChildProcess> server_;
    _GDBusConnection* bus_ = nullptr;
    std::string remote_session_;
    int captures_ = 0;
};

} // namespace zorvia::functional
