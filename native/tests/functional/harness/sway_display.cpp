/*
 * Starts a headless sway with its own runtime folder and drives it from outside by running small
 * client programs. The constructor writes the config, launches sway, waits for its two sockets,
 * then plugs in a virtual keyboard and pointer and waits until the seat has both. After that,
 * window queries parse the tree that swaymsg prints, input goes through swaymsg or the virtual
 * device programs, and images come from grim. These programs run through client(), which points
 * them at the sockets found at startup, so nothing can be asked of the display before the
 * constructor has found them.
 */
#include "sway_display.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zorvia::functional {
namespace {

using nlohmann::json;

// Walks the tree depth first and appends a copy of each matching node, so the first entry is the
// first match in tree order. Titles must be equal in full. Requiring "pid" keeps out containers
// such as workspaces and outputs, whose names could equal a title but which belong to no program.
void find_titled(const json& node, const std::string& title, std::vector<json>& found) {
    if (node.value("name", json(nullptr)) == title && node.contains("pid")) {
        found.push_back(node);
    }
    // Sway lists floating windows apart from tiled ones. The config makes windows float, so
    // looking at "nodes" alone would miss them.
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (node.contains(children)) {
            for (const auto& child : node[children]) {
                find_titled(child, title, found);
            }
        }
    }
}

} // namespace

// Returns only when the display can be used: both sockets exist and the seat has its keyboard and
// pointer. Otherwise it throws, with the output of the programs that failed to come up.
SwayDisplay::SwayDisplay(const std::filesystem::path& folder, double scale)
    : folder_(folder), runtime_(folder / "runtime"), scale_(scale), output_{0, 0, 1280, 800} {
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    const auto config = folder / "sway.config";
    // The mode is in physical pixels and grows with the scale, so the logical size stays 1280 x
    // 800: a scale of 2 gives a mode of 2560x1600, a scale of 1.25 gives 1600x1000. The unnamed
    // stream closes at the end of the statement, so the file is complete before sway reads it.
    std::ofstream(config) << "output HEADLESS-1 mode " << static_cast<int>(1280 * scale) << "x"
                          << static_cast<int>(800 * scale) << " scale " << scale << "\n"
                          << "for_window [title=\".*\"] floating enable, border none\n"
                          << "focus_follows_mouse no\n";
    // Mapped to an ordinary user id there: sway stops where it could still become root.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"unshare", "--user", "--map-user=1000", "--map-group=1000", "--",
                                 "sway", "--config", config.string()},
        std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime_.string()},
                                           {"WLR_BACKENDS", "headless"},
                                           {"WLR_RENDERER", "pixman"},
                                           {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                           {"WAYLAND_DISPLAY", ""},
                                           {"DISPLAY", ""}},
        folder / "sway.log");
    // The folder is polled because the socket names are picked by sway. One pass may find only one
    // of the two; the loop goes on until both are known.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (socket_.empty() || ipc_socket_.empty()) {
        for (const auto& entry : std::filesystem::directory_iterator(runtime_)) {
            const auto name = entry.path().filename().string();
            // Beside the socket "wayland-1" lies a lock file "wayland-1.lock", which no client can
            // connect to.
            if (name.starts_with("wayland-") && !name.ends_with(".lock")) {
                socket_ = entry.path();
            } else if (name.starts_with("sway-ipc.")) {
                ipc_socket_ = entry.path();
            }
        }
        // A sway that has exited ends the wait at once instead of using up the 20 seconds.
        if (!server_->running() || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("sway did not start: " + server_->output());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A keyboard that stays plugged in while the display lives.
    keyboard_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{ZORVIA_TEST_VIRTUAL_KEYBOARD},
        std::map<std::string, std::string>{{"WAYLAND_DISPLAY", socket_.string()},
                                           {"XDG_RUNTIME_DIR", runtime_.string()}},
        folder / "keyboard.log");
    pointer_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{ZORVIA_TEST_VIRTUAL_POINTER},
        std::map<std::string, std::string>{{"WAYLAND_DISPLAY", socket_.string()},
                                           {"XDG_RUNTIME_DIR", runtime_.string()}},
        folder / "pointer.log");
    // Pointer (1) and keyboard (2) both in the seat.
    const bool plugged = poll_until(
        [this] {
            // The seat's capabilities are a bit mask, so 3 means both devices: with the keyboard
            // alone it would be 2 and the polling would go on. The answer is searched as text,
            // spacing included.
            return swaymsg({"-t", "get_seats"}).output.find("\"capabilities\": 3") !=
                   std::string::npos;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(20));
    if (!plugged) {
        throw std::runtime_error("no keyboard and pointer joined the sway seat: " +
                                 keyboard_->output() + pointer_->output());
    }
}

// The devices go first, while the compositor they are connected to still runs. Sway was started
// through unshare, so the whole process group is killed rather than one process.
SwayDisplay::~SwayDisplay() {
    keyboard_.reset();
    pointer_.reset();
    if (server_) {
        server_->kill_group();
    }
}

// For the program under test. The display is given by its bare socket name, which Wayland clients
// look up inside XDG_RUNTIME_DIR, so the two values must stay together.
std::map<std::string, std::string> SwayDisplay::client_environment() const {
    // The session's runtime folder, as a desktop session gives it: the web engine's sandbox
    // looks for the display's socket there.
    // Accessibility stays on, as on the desktops people use: it changes the window's timing.
    return {{"XDG_RUNTIME_DIR", runtime_.string()},
            {"WAYLAND_DISPLAY", socket_.filename().string()},
            {"GDK_BACKEND", "wayland"},
            {"GTK_A11Y", ""},
            {"NO_AT_BRIDGE", ""}};
}

// For tools that talk to the session itself: the display is a full path, and SWAYSOCK lets swaymsg
// find this sway. The empty DISPLAY keeps them from an X server inherited from the machine.
std::map<std::string, std::string> SwayDisplay::session_environment() const {
    return {{"WAYLAND_DISPLAY", socket_.string()},
            {"XDG_RUNTIME_DIR", runtime_.string()},
            {"SWAYSOCK", ipc_socket_.string()},
            {"DISPLAY", ""}};
}

// The variables are set by a leading "env", so they reach this one command and leave the
// environment of the test process alone.
CommandResult SwayDisplay::client(std::vector<std::string> command) {
    command.insert(command.begin(),
                   {"env", "WAYLAND_DISPLAY=" + socket_.string(),
                    "XDG_RUNTIME_DIR=" + runtime_.string(), "SWAYSOCK=" + ipc_socket_.string()});
    return run_command(command);
}

CommandResult SwayDisplay::swaymsg(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"swaymsg"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return client(command);
}

// Parsing is told not to throw: output that is no JSON, or a failed swaymsg, gives an empty
// result, which callers treat as a tree without windows.
std::optional<json> SwayDisplay::tree() {
    const auto result = swaymsg({"-t", "get_tree"});
    auto parsed = json::parse(result.output, nullptr, false);
    if (result.status != 0 || parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<SwayDisplay::Rect> SwayDisplay::wait_for_window(const std::string& title,
                                                              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto nodes = tree()) {
            std::vector<json> found;
            find_titled(*nodes, title, found);
            // A window can be in the tree before it has its real size, so a width of 0 or 1 counts
            // as not there yet and the polling goes on. When several windows share the title, the
            // first one decides.
            if (!found.empty() && found.front()["rect"]["width"].get<int>() > 1) {
                const auto& rect = found.front()["rect"];
                return Rect{rect["x"], rect["y"], rect["width"], rect["height"]};
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

int SwayDisplay::count_windows(const std::string& title) {
    std::vector<json> found;
    if (const auto nodes = tree()) {
        find_titled(*nodes, title, found);
    }
    return static_cast<int>(found.size());
}

bool SwayDisplay::is_focused(const std::string& title) {
    std::vector<json> found;
    if (const auto nodes = tree()) {
        find_titled(*nodes, title, found);
    }
    return !found.empty() && found.front().value("focused", false);
}

// Takes the area in logical coordinates, and "-s 1" makes grim write one image pixel for each
// logical one whatever the output's scale. An area of 300 x 200 at 10,20 becomes "10,20 300x200".
// The same file is reused by each capture.
std::optional<SwayDisplay::Image> SwayDisplay::capture(const Rect& area) {
    const auto file = folder_ / "capture.ppm";
    client({"grim", "-t", "ppm", "-s", "1", "-g",
            std::to_string(area.x) + "," + std::to_string(area.y) + " " +
                std::to_string(area.width) + "x" + std::to_string(area.height),
            file.string()});
    return read_ppm(file);
}

void SwayDisplay::resize_output(int width, int height) {
    swaymsg({"output", "HEADLESS-1", "mode", std::to_string(width) + "x" + std::to_string(height)});
    // The mode is physical but the stored rectangle is logical, like window positions: 2560 x 1600
    // at a scale of 2 is kept as 1280 x 800. Fractions are cut off.
    output_ = {0, 0, static_cast<int>(width / scale_), static_cast<int>(height / scale_)};
}

void SwayDisplay::close_window(const std::string& title) {
    swaymsg({"[title=\"" + title + "\"]", "kill"});
}

void SwayDisplay::screenshot(const std::filesystem::path& file) {
    client({"grim", file.string()});
}

void SwayDisplay::move_pointer(int x, int y) {
    swaymsg({"seat", "seat0", "cursor", "set", std::to_string(x), std::to_string(y)});
}

void SwayDisplay::press_button(const std::string& button) {
    swaymsg({"seat", "seat0", "cursor", "press", button});
}

void SwayDisplay::release_button(const std::string& button) {
    swaymsg({"seat", "seat0", "cursor", "release", button});
}

// Runs the pointer program once more for a relative move, apart from the one that stays plugged
// in. move_pointer instead sets an absolute position through sway.
void SwayDisplay::move_pointer_by(int dx, int dy) {
    client({ZORVIA_TEST_VIRTUAL_POINTER, "move", std::to_string(dx), std::to_string(dy)});
}

void SwayDisplay::type(const std::string& text) {
    client({ZORVIA_TEST_VIRTUAL_KEYBOARD, "type", text});
}

void SwayDisplay::press(const std::vector<std::string>& keys) {
    std::vector<std::string> command{ZORVIA_TEST_VIRTUAL_KEYBOARD, "key"};
    command.insert(command.end(), keys.begin(), keys.end());
    client(command);
}

} // namespace zorvia::functional
