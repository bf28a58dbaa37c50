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

namespace zorvia::functional {

// A headless KDE Plasma compositor, KWin on Wayland: its virtual backend with one 1280 x 800
// output, on a session bus of its own that clients of the session share, as in a Plasma session.
// With it comes what a test needs to see and drive windows, through what KWin offers clients:
// its window list (a KWin script over D-Bus), screenshots (org.kde.KWin.ScreenShot2 over D-Bus),
// and the pointer and the keyboard (the org_kde_kwin_fake_input Wayland protocol). KWin serves
// the last two only to programs that a desktop file of the session lists for them, so the two
// helper programs here get desktop files of their own.
//
// KWin's binary carries a file capability that a container refuses to execute; a plain copy of it
// in the display's folder runs. It runs as root as well as in the user namespace of a test run by
// an ordinary user.
class KWinDisplay : public WaylandDesktop {
public:
    explicit KWinDisplay(const std::filesystem::path& folder, int width = 1280, int height = 800);
    ~KWinDisplay() override;
    KWinDisplay(const KWinDisplay&) = delete;
    KWinDisplay& operator=(const KWinDisplay&) = delete;

    std::map<std::string, std::string> client_environment() const override;
    std::map<std::string, std::string> session_environment() const override;
    // The session bus KWin is on, which the session's programs share.
    std::optional<std::string> session_bus() const override { return bus_address_; }

    struct Window {
        std::string title;
        Rect frame; // its place in the layout, without a shadow
        bool active = false;
    };
    // The windows KWin manages, as its scripting API lists them; none when KWin did not answer.
    std::optional<std::vector<Window>> windows();
    std::optional<Rect> wait_for_window(const std::string& title,
                                        std::chrono::milliseconds timeout) override;
    int count_windows(const std::string& title) override;
    bool is_focused(const std::string& title) override;
    void close_window(const std::string& title) override;

    // The whole workspace as a PNG file.
    void screenshot(const std::filesystem::path& file) override;
    Rect output() const override { return output_; }

    void move_pointer(int x, int y) override;
    void press_button(const std::string& button) override;
    void release_button(const std::string& button) override;
    // One run of the input program: the press follows the move at once.
    void click(int x, int y, const std::string& button = "button1") override;
    void move_pointer_by(int dx, int dy) override;

    // Keys may also be combinations ("ctrl+a").
    void type(const std::string& text) override;
    void press(const std::vector<std::string>& keys) override;

    // KWin's own output so far.
    std::string log() const;

protected:
    std::optional<Image> capture(const Rect& area) override;

private:
    // Runs a program as a client of this session.
    CommandResult client(std::vector<std::string> command);
    CommandResult fake_input(const std::vector<std::string>& steps);
    // Runs a KWin script whose `print` of the marker line answers; that line's rest.
    std::optional<std::string> run_script(const std::string& body);

    std::filesystem::path folder_;
    Rect output_;
    std::filesystem::path runtime_;
    std::string socket_name_;
    std::string bus_address_;
    int scripts_run_ = 0;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> server_;
    // A device that stays plugged in while the display lives, so that clients have a keyboard
    // and a pointer before the first key or click.
    std::unique_ptr<ChildProcess> input_;
};

} // namespace zorvia::functional
