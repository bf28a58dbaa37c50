/*
 * Runs an Xvfb server as a child process and lets a test look at its screen and act on its
 * windows. The constructor reads the display number from the server's output, exports it as
 * DISPLAY and opens the one Xlib connection that the window and pixel queries share. Searches and
 * pixel reads look at the screen once per call; the waiting methods repeat them until a
 * steady-clock deadline passes. Clicks and screenshots go through the external programs xdotool
 * and import instead of that connection.
 */
#include "display.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zorvia::functional {
namespace {

// Searches depth first, testing a window before its children, and stops at the first match. The
// title must be equal, not just contained, and the window must be viewable and more than 1 pixel
// wide. A window that has the title but fails the other tests is passed over, and its children are
// still searched.
std::optional<Window> find_titled(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        const bool match = title == name;
        XFree(name);
        XWindowAttributes attributes{};
        if (match && XGetWindowAttributes(display, window, &attributes) != 0 &&
            attributes.map_state == IsViewable && attributes.width > 1) {
            return window;
        }
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        found = find_titled(display, children[i], title);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// The display number Xvfb writes as a line of its own; its warnings share the output.
std::optional<std::string> display_number(const std::string& output) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // getline sets eof when the last line has no newline yet, so a number still being written
        // is not taken: "10" read halfway through "104\n" is left for the next poll. The cast to
        // unsigned char matters because isdigit is undefined for negative values.
        if (!lines.eof() && !line.empty() &&
            std::ranges::all_of(line, [](unsigned char c) { return std::isdigit(c) != 0; })) {
            return line;
        }
    }
    return std::nullopt;
}

} // namespace

VirtualDisplay::VirtualDisplay(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto log = folder / "xvfb.log";
    // With -displayfd 1 the server picks a free display number itself and writes it to its
    // standard output once it is ready for clients. With -noreset it keeps its state when the last
    // client disconnects, so one program can end and another start on the same server.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24",
                                 "-nolisten", "tcp", "-noreset"},
        std::map<std::string, std::string>{}, log);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (name_.empty()) {
        const std::string output = server_->output();
        // The number is looked for before the server's state is checked, so the error is thrown
        // only for output that holds no complete number.
        if (const auto number = display_number(output)) {
            name_ = ":" + *number;
        } else if (!server_->running() || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("Xvfb did not start: " + output);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // This changes the environment of the whole test process. xdotool() names no display on its
    // command line, unlike screenshot(), so it depends on this variable.
    setenv("DISPLAY", name_.c_str(), 1);
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) {
        // A throwing constructor skips ~VirtualDisplay, but members already built are still
        // destroyed, server_ among them. No connection needs closing at this point.
        throw std::runtime_error("cannot open display " + name_);
    }
}

VirtualDisplay::~VirtualDisplay() {
    // The destructor body runs before the members are destroyed, so the connection closes while
    // server_ still exists. In the other order Xlib would find its connection broken, and its
    // default handler for that ends the process.
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

std::optional<WindowId> VirtualDisplay::wait_for_window(const std::string& title,
                                                        std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A timeout of zero or less returns nothing without searching even once.
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto window = find_titled(display_, DefaultRootWindow(display_), title)) {
            return window;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// Looks at direct children of the root alone, where find_titled searches the whole tree. X lists
// them from the bottom of the stack to the top, and the titles keep that order. A window 100
// pixels wide is left out and one of 101 is listed; windows without a name are skipped.
std::vector<std::string> VirtualDisplay::window_titles() {
    std::vector<std::string> titles;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
        return titles;
    }
    for (unsigned int i = 0; i < count; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && attributes.width > 100 &&
            XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
            titles.emplace_back(name);
            XFree(name);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return titles;
}

void VirtualDisplay::request_close(WindowId window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    // Format 32 means the data is read as longs, which is why the fields below are set through
    // data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // An empty event mask sends the event to the client that created the window. It is a request:
    // that client decides whether and when to close.
    XSendEvent(display_, window, False, NoEventMask, &event);
    // Xlib buffers requests; without the flush this one could sit in the buffer while the test
    // waits for the program to exit.
    XFlush(display_);
}

VirtualDisplay::Geometry VirtualDisplay::geometry(WindowId window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    return {attributes.width, attributes.height};
}

VirtualDisplay::Point VirtualDisplay::position(WindowId window) {
    Point point;
    Window child = 0;
    // Translating the window's own (0, 0) gives root coordinates even for a nested window, whose
    // attributes would hold a position relative to its parent.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &point.x, &point.y,
                          &child);
    return point;
}

// Joins the two parts of WM_CLASS as "instance/class". The result is empty when the property is
// not set, and a null part counts as empty text.
std::string VirtualDisplay::window_class(WindowId window) {
    XClassHint hint{};
    if (XGetClassHint(display_, window, &hint) == 0) {
        return {};
    }
    std::string text = std::string(hint.res_name ? hint.res_name : "") + "/" +
                       (hint.res_class ? hint.res_class : "");
    XFree(hint.res_name);
    XFree(hint.res_class);
    return text;
}

bool VirtualDisplay::has_icon(WindowId window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom icon = XInternAtom(display_, "_NET_WM_ICON", False);
    // _NET_WM_ICON starts with the width and height of its first image, so two items are enough
    // and the pixels are not fetched. A missing property still returns Success, but with null
    // data.
    if (XGetWindowProperty(display_, window, icon, 0, 2, False, XA_CARDINAL, &type, &format, &items,
                           &remaining, &data) != Success ||
        data == nullptr) {
        return false;
    }
    // Xlib hands over format 32 items as longs, even where a long has 64 bits, so reading them as
    // 32-bit integers would give wrong values.
    const auto* values = reinterpret_cast<unsigned long*>(data);
    const bool sized = items == 2 && values[0] == 32 && values[1] == 32;
    XFree(data);
    return sized;
}

// Compares channel by channel with the limit included: at tolerance 40, a red of 200 matches 160
// to 240.
bool VirtualDisplay::Color::near(Color other, int tolerance) const {
    return std::abs(red - other.red) <= tolerance && std::abs(green - other.green) <= tolerance &&
           std::abs(blue - other.blue) <= tolerance;
}

namespace {

VirtualDisplay::Color color_at(XImage* image, int x, int y) {
    const unsigned long value = XGetPixel(image, x, y);
    // Shifts the mask down to its lowest set bit, then applies it to the value shifted equally
    // far. For value 0x123456 and mask 0xff00 the shift is 8 and the result 0x34, or 52. The test
    // for a zero mask keeps the loop from running forever.
    const auto channel = [value](unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1UL) == 0) {
            mask >>= 1U;
            ++shift;
        }
        return static_cast<int>((value >> static_cast<unsigned>(shift)) & mask);
    };
    return {channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
}

} // namespace

VirtualDisplay::Color VirtualDisplay::pixel(int x, int y) {
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        // An image that could not be read comes back as black, the default Color.
        return {};
    }
    const Color color = color_at(image, 0, 0);
    XDestroyImage(image);
    return color;
}

std::optional<VirtualDisplay::Area> VirtualDisplay::find_color(Area within, Color color,
                                                               int tolerance) {
    // The rectangle must lie inside the 1600 x 1000 screen, because X rejects a read that reaches
    // past the root window's edges.
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), within.x, within.y,
                              static_cast<unsigned>(within.width),
                              static_cast<unsigned>(within.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return std::nullopt;
    }
    // The box starts inside out, so the first match sets all four edges, and right stays at -1
    // exactly when nothing matched.
    int left = within.width;
    int top = within.height;
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < within.height; ++y) {
        for (int x = 0; x < within.width; ++x) {
            if (color_at(image, x, y).near(color, tolerance)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    XDestroyImage(image);
    if (right < 0) {
        return std::nullopt;
    }
    // Image coordinates become root coordinates, and both edges are inclusive, hence the + 1. With
    // within.x at 100 and matches in columns 5 to 9, x is 105 and width 5.
    return Area{within.x + left, within.y + top, right - left + 1, bottom - top + 1};
}

bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds every) {
    // The deadline is tested before each question, not after the last sleep. With a timeout of 250
    // ms and steps of 100 ms, an instant `done` is asked at about 0, 100 and 200 ms, and false
    // comes back at about 300 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(every);
    }
    return false;
}

bool VirtualDisplay::wait_for_pixel(int x, int y, Color color, std::chrono::milliseconds timeout) {
    return poll_until([&] { return pixel(x, y).near(color); }, timeout);
}

void VirtualDisplay::click(int x, int y) {
    // Move and click share one command, so the pointer is in place before button 1, the left one,
    // is pressed.
    xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

void VirtualDisplay::screenshot(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    run_command({"import", "-display", name_, "-window", "root", file.string()});
}

CommandResult VirtualDisplay::xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_command(command);
}

} // namespace zorvia::functional
