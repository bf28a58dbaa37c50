/*
 * Starts a session bus, a copy of KWin and an input helper, each needing the one before it, then
 * lets a test watch and drive windows through them. Window queries, captures and input run
 * short-lived programs through client(), which hands them this session's display, runtime folder
 * and bus. Window queries also pass through run_script(): KWin loads a script over D-Bus, the
 * script prints its answer, and the answer is read back from KWin's log file. The script counter,
 * the log and the capture file are shared without a lock, so use one display from one thread.
 */
#include "kwin_display.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace zorvia::functional {
namespace {

using nlohmann::json;

constexpr const char* kwin_binary = "/usr/bin/kwin_wayland";
constexpr const char* socket_name = "wayland-kwin";

// A desktop file that names `program` for the privileges `key` lists: KWin finds it by the
// program's path, split from Exec= as a shell would.
void write_desktop_file(const std::filesystem::path& file, const std::filesystem::path& program,
                        const std::string& key, const std::string& value) {
    const std::string path = std::filesystem::weakly_canonical(program).string();
    // Inside the quotes of Exec= these characters would end the string or change its meaning. They
    // are refused rather than escaped, while spaces are fine: "/tmp/my tests/helper" passes and
    // "/tmp/it's/helper" throws.
    if (path.find_first_of("\"`$\\'\n") != std::string::npos) {
        throw std::runtime_error("cannot name " + path + " in a desktop file's Exec=");
    }
    std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=Zorvia test "
                        << program.filename().string() << "\nExec=\"" << path
                        << "\"\nNoDisplay=true\n"
                        << key << "=" << value << "\n";
}

// Whole numbers only, halves rounded away from zero: 2.5 becomes "3", where std::to_string alone
// would give "2.500000".
std::string number(double value) {
    return std::to_string(std::lround(value));
}

} // namespace

// Returns only once a screenshot has worked and the input helper has reported ready. When a step
// throws, the destructor does not run, but the process members already set are destroyed and kill
// their process groups themselves.
KWinDisplay::KWinDisplay(const std::filesystem::path& folder, int width, int height)
    : folder_(folder), output_{0, 0, width, height}, runtime_(folder / "runtime"),
      socket_name_(socket_name) {
    if (!std::filesystem::exists(kwin_binary)) {
        throw std::runtime_error(std::string("KWin is not installed: no ") + kwin_binary);
    }
    std::filesystem::create_directories(runtime_);
    // Replaces the mode whatever the umask was, giving 0700: a runtime folder has to be accessible
    // to its owner alone.
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    const auto home = folder / "home";
    // XDG_DATA_DIRS below starts with the parent of this folder, which is how KWin comes to find
    // the two desktop files.
    const auto applications = folder / "data/applications";
    std::filesystem::create_directories(home / ".config");
    std::filesystem::create_directories(applications);
    // No animations: a window or menu shows at once, as the pixel checks expect.
    std::ofstream(home / ".config/kdeglobals") << "[KDE]\nAnimationDurationFactor=0\n";
    write_desktop_file(applications / "zorvia-test-kwin-screenshot.desktop",
                       ZORVIA_TEST_KWIN_SCREENSHOT, "X-KDE-DBUS-Restricted-Interfaces",
                       "org.kde.KWin.ScreenShot2");
    write_desktop_file(applications / "zorvia-test-kwin-fake-input.desktop",
                       ZORVIA_TEST_KWIN_FAKE_INPUT, "X-KDE-Wayland-Interfaces",
                       "org_kde_kwin_fake_input");
    // The installed binary carries cap_sys_resource, which execve refuses in a container; a
    // copy carries none.
    const auto kwin = folder / "kwin_wayland";
    std::filesystem::copy_file(kwin_binary, kwin,
                               std::filesystem::copy_options::overwrite_existing);

    const auto bus_socket = folder / "bus";
    // The address is chosen here instead of being read back from the daemon, so the same string
    // can go to the daemon, to KWin and to later clients.
    bus_address_ = "unix:path=" + bus_socket.string();
    // ChildProcess lays these over the inherited environment and cannot remove a variable. The two
    // displays are therefore set to empty, to hide any the test run was started with.
    std::map<std::string, std::string> environment{
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_DATA_DIRS", (folder / "data").string() + ":/usr/local/share:/usr/share"},
        {"XDG_RUNTIME_DIR", runtime_.string()},
        {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
        {"WAYLAND_DISPLAY", ""},
        {"DISPLAY", ""},
        {"XKB_DEFAULT_LAYOUT", "us"},
    };
    // With --nofork the daemon stays the direct child, so running() and kill_group() act on the
    // daemon itself and not on a parent that has already exited.
    bus_ = std::make_unique<ChildProcess>(std::vector<std::string>{"dbus-daemon", "--session",
                                                                   "--nofork", "--nopidfile",
                                                                   "--address=" + bus_address_},
                                          environment, folder / "bus.log");
    // A dead daemon ends the poll too, so a failed start is not waited out for the full ten
    // seconds. The second running() check then tells that case from success.
    if (!poll_until([&] { return std::filesystem::exists(bus_socket) || !bus_->running(); },
                    std::chrono::seconds(10), std::chrono::milliseconds(20)) ||
        !bus_->running()) {
        throw std::runtime_error("the session bus did not start: " + bus_->output());
    }
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kwin.string(), "--virtual", "--width", std::to_string(width),
                                 "--height", std::to_string(height), "--no-lockscreen",
                                 "--no-global-shortcuts", "--no-kactivities", "--socket",
                                 socket_name_},
        environment, folder / "kwin.log");
    // Up once its socket is there and a screenshot comes back, which also shows that KWin
    // trusts the helpers' desktop files.
    const bool up = poll_until(
        [&] {
            // The order matters: the socket is looked for first, so the screenshot helper is not
            // launched before there is something to connect to. One pixel is enough for the probe.
            return !server_->running() ||
                   (std::filesystem::exists(runtime_ / socket_name_) && capture({0, 0, 1, 1}));
        },
        std::chrono::seconds(30), std::chrono::milliseconds(100));
    if (!up || !server_->running()) {
        // capture() drops what the helper printed, so the helper is run once more here to put its
        // complaint into the message next to KWin's log.
        throw std::runtime_error("KWin did not start: " + server_->output() +
                                 client({ZORVIA_TEST_KWIN_SCREENSHOT,
                                         (folder / "probe.png").string(), "0", "0", "1", "1"})
                                     .output);
    }
    input_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{ZORVIA_TEST_KWIN_FAKE_INPUT},
        std::map<std::string, std::string>{{"WAYLAND_DISPLAY", socket_name_},
                                           {"XDG_RUNTIME_DIR", runtime_.string()}},
        folder / "input.log");
    // Same pattern as for the bus: the word "ready" in the helper's log or its death ends the
    // poll, and running() decides which it was.
    if (!poll_until(
            [&] {
                return input_->output().find("ready") != std::string::npos || !input_->running();
            },
            std::chrono::seconds(10), std::chrono::milliseconds(20)) ||
        !input_->running()) {
        throw std::runtime_error("KWin took no fake input device: " + input_->output());
    }
}

// Takes things down in the reverse of the starting order, clients before what they connect to. The
// logs, scripts and captures stay in the folder.
KWinDisplay::~KWinDisplay() {
    input_.reset();
    if (server_) {
        server_->kill_group();
    }
    if (bus_) {
        bus_->kill_group();
    }
}

// The bus address is not in this map; a caller that needs it takes it from session_bus() or
// session_environment().
std::map<std::string, std::string> KWinDisplay::client_environment() const {
    // As a Plasma session sets them; the runtime folder is the session's, where the web engine's
    // sandbox looks for the display's socket. Accessibility stays on, as on the desktops people
    // use.
    return {{"XDG_RUNTIME_DIR", runtime_.string()},
            {"WAYLAND_DISPLAY", socket_name_},
            {"GDK_BACKEND", "wayland"},
            {"XDG_SESSION_TYPE", "wayland"},
            {"XDG_CURRENT_DESKTOP", "KDE"},
            {"KDE_FULL_SESSION", "true"},
            {"KDE_SESSION_VERSION", "5"},
            {"GTK_A11Y", ""},
            {"NO_AT_BRIDGE", ""}};
}

std::map<std::string, std::string> KWinDisplay::session_environment() const {
    return {{"WAYLAND_DISPLAY", socket_name_},
            {"XDG_RUNTIME_DIR", runtime_.string()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
            {"DISPLAY", ""}};
}

std::string KWinDisplay::log() const {
    return server_ ? server_->output() : std::string();
}

CommandResult KWinDisplay::client(std::vector<std::string> command) {
    // run_command() takes no environment, so `env` sets these for the one program and the test
    // process keeps its own unchanged.
    command.insert(command.begin(), {"env", "WAYLAND_DISPLAY=" + socket_name_,
                                     "XDG_RUNTIME_DIR=" + runtime_.string(),
                                     "DBUS_SESSION_BUS_ADDRESS=" + bus_address_});
    return run_command(command);
}

CommandResult KWinDisplay::fake_input(const std::vector<std::string>& steps) {
    std::vector<std::string> command{ZORVIA_TEST_KWIN_FAKE_INPUT};
    command.insert(command.end(), steps.begin(), steps.end());
    return client(command);
}

// The body has to call answer() once with a single line of text, since reading stops at the first
// newline. Returns nullopt when the script cannot be loaded or no complete line appears within
// five seconds.
std::optional<std::string> KWinDisplay::run_script(const std::string& body) {
    const int serial = ++scripts_run_;
    // The log keeps the answers of earlier calls, so each call searches for its own number. The
    // trailing space ends the number: "zorvia-answer-1 " does not match inside "zorvia-answer-10
    // ".
    const std::string marker = "zorvia-answer-" + std::to_string(serial) + " ";
    const std::string plugin = "zorvia-query-" + std::to_string(serial);
    const auto file = folder_ / ("script-" + std::to_string(serial) + ".js");
    // The enclosing function keeps the body's variables out of the global scope, and dump() turns
    // the marker into a quoted JavaScript string.
    std::ofstream(file) << "(function () {\nfunction answer(text) { print(" << json(marker).dump()
                        << " + text); }\n"
                        << body << "\n})();\n";
    const auto scripting = [&](const std::vector<std::string>& call) {
        // --print-reply makes dbus-send wait for KWin's reply, so an error reply shows in the exit
        // status that the loadScript call checks.
        std::vector<std::string> command{"dbus-send", "--session", "--print-reply",
                                         "--dest=org.kde.KWin", "/Scripting"};
        command.insert(command.end(), call.begin(), call.end());
        return client(command);
    };
    if (scripting(
            {"org.kde.kwin.Scripting.loadScript", "string:" + file.string(), "string:" + plugin})
            .status != 0) {
        return std::nullopt;
    }
    scripting({"org.kde.kwin.Scripting.start"});
    std::optional<std::string> answer;
    poll_until(
        [&] {
            const auto output = server_->output();
            const auto at = output.find(marker);
            if (at == std::string::npos) {
                return false;
            }
            // With the marker "zorvia-answer-4 " of 16 characters found at 100, the text starts at
            // 116; a newline at 130 makes the answer 14 characters long.
            const auto start = at + marker.size();
            const auto end = output.find('\n', start);
            if (end == std::string::npos) {
                return false; // still being written
            }
            answer = output.substr(start, end - start);
            return true;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(20));
    // Reached after a timeout as well, so that scripts do not pile up in KWin.
    scripting({"org.kde.kwin.Scripting.unloadScript", "string:" + plugin});
    return answer;
}

std::optional<std::vector<KWinDisplay::Window>> KWinDisplay::windows() {
    // Only normal windows and dialogs are listed, which leaves out panels and the desktop.
    // JSON.stringify escapes newlines in captions, so the answer stays on the one line
    // run_script() reads.
    const auto answer = run_script(R"js(
var found = [];
var clients = workspace.clientList();
for (var i = 0; i < clients.length; ++i) {
    var c = clients[i];
    if (c.normalWindow || c.dialog) {
        found.push({title: c.caption, x: c.x, y: c.y, width: c.width, height: c.height,
                    active: c.active});
    }
}
answer(JSON.stringify(found));)js");
    if (!answer) {
        return std::nullopt;
    }
    // The last argument turns parse exceptions off: malformed text yields a discarded value, which
    // is no array and so ends as nullopt. An answer of "[]" gives an empty list instead.
    const auto parsed = json::parse(*answer, nullptr, false);
    if (!parsed.is_array()) {
        return std::nullopt;
    }
    std::vector<Window> found;
    for (const auto& entry : parsed) {
        // Positions and sizes are read as doubles because KWin may report fractions; 99.6 becomes
        // 100. The defaults stand in for missing keys.
        found.push_back(Window{entry.value("title", ""),
                               Rect{static_cast<int>(std::lround(entry.value("x", 0.0))),
                                    static_cast<int>(std::lround(entry.value("y", 0.0))),
                                    static_cast<int>(std::lround(entry.value("width", 0.0))),
                                    static_cast<int>(std::lround(entry.value("height", 0.0)))},
                               entry.value("active", false)});
    }
    return found;
}

std::optional<KWinDisplay::Rect> KWinDisplay::wait_for_window(const std::string& title,
                                                              std::chrono::milliseconds timeout) {
    std::optional<Rect> found;
    poll_until(
        [&] {
            // An unanswered query counts as no windows and is tried again. One round may itself
            // wait five seconds in run_script(), so the call can outlast a short timeout.
            for (const auto& window : windows().value_or(std::vector<Window>{})) {
                // The title must match exactly, and a window still at width 0 or 1 is passed over
                // until it has a real size.
                if (window.title == title && window.frame.width > 1) {
                    found = window.frame;
                    return true;
                }
            }
            return false;
        },
        timeout, std::chrono::milliseconds(50));
    return found;
}

int KWinDisplay::count_windows(const std::string& title) {
    // No answer from KWin counts as an empty list, so 0 can also mean that the query failed.
    const auto all = windows().value_or(std::vector<Window>{});
    return static_cast<int>(
        std::ranges::count_if(all, [&](const Window& window) { return window.title == title; }));
}

bool KWinDisplay::is_focused(const std::string& title) {
    // When several windows share the title, one active window among them is enough; no answer
    // gives false.
    const auto all = windows().value_or(std::vector<Window>{});
    return std::ranges::any_of(
        all, [&](const Window& window) { return window.title == title && window.active; });
}

void KWinDisplay::close_window(const std::string& title) {
    // Asks each window with this exact caption to close, without the type filter of windows().
    // dump() quotes the title, so say "hi" arrives as "say \"hi\"". The answer only tells that the
    // loop ended; a program may close its window later or keep it.
    run_script("var clients = workspace.clientList();\n"
               "for (var i = 0; i < clients.length; ++i) {\n"
               "    if (clients[i].caption === " +
               json(title).dump() +
               ") { clients[i].closeWindow(); }\n"
               "}\n"
               "answer(\"closed\");");
}

std::optional<KWinDisplay::Image> KWinDisplay::capture(const Rect& area) {
    const auto file = folder_ / "capture.ppm";
    // The file name is the same for each capture, so the old picture goes first and cannot be
    // taken for the new one.
    std::filesystem::remove(file);
    if (client({ZORVIA_TEST_KWIN_SCREENSHOT, file.string(), std::to_string(area.x),
                std::to_string(area.y), std::to_string(area.width), std::to_string(area.height)})
            .status != 0) {
        return std::nullopt;
    }
    return read_ppm(file);
}

void KWinDisplay::screenshot(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    client({ZORVIA_TEST_KWIN_SCREENSHOT, file.string()});
}

void KWinDisplay::move_pointer(int x, int y) {
    fake_input({"move", number(x), number(y)});
}

void KWinDisplay::press_button(const std::string& button) {
    fake_input({"press", button});
}

void KWinDisplay::release_button(const std::string& button) {
    fake_input({"release", button});
}

void KWinDisplay::click(int x, int y, const std::string& button) {
    fake_input({"move", number(x), number(y), "press", button, "release", button});
}

void KWinDisplay::move_pointer_by(int dx, int dy) {
    fake_input({"by", number(dx), number(dy)});
}

void KWinDisplay::type(const std::string& text) {
    fake_input({"type", text});
}

void KWinDisplay::press(const std::vector<std::string>& keys) {
    std::vector<std::string> steps;
    for (const auto& key : keys) {
        // Keys "ctrl+a" and "Delete" become the steps key ctrl+a sleep 40 key Delete sleep 40, all
        // in one run. Pass at least one key: without steps the helper is started the way the
        // constructor starts its lasting device.
        steps.insert(steps.end(), {"key", key, "sleep", "40"});
    }
    fake_input(steps);
}

} // namespace zorvia::functional
