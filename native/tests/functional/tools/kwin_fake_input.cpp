// Input for a headless KWin session through KWin's fake-input protocol (org_kde_kwin_fake_input),
// the one way into KWin's seat that it offers clients: KWin lets only clients that a desktop file
// lists under X-KDE-Wayland-Interfaces bind it, matched on the executable's path.
//
// Without arguments it plugs one device in and stays until stopped, printing "ready": the seat
// then has a pointer and a keyboard for clients before the first event. With arguments it runs
// these steps, in order, and ends:
//   move X Y          the pointer to (X, Y) in the compositor's logical coordinates
//   by DX DY          the pointer by (DX, DY), as a mouse moves it
//   press BUTTON      a pointer button (left, right, middle) pressed; release BUTTON lets it go
//   key COMBO         a key with modifiers, as "Return", "Escape" or "ctrl+a"
//   type TEXT         text, key by key, on the US layout
//   sleep MS          a pause
// Keys and text leave DELAY_MS (30 by default, from ZORVIA_FAKE_INPUT_DELAY_MS) between events.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/input-event-codes.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <wayland-client.h>

#include "us_keys.hpp"

namespace {

// The protocol's requests in order (it has no events), as in
// /usr/share/plasma-wayland-protocols/fake-input.xml; a leading number is the version since
// which a request exists.
const wl_message fake_input_requests[] = {
    {"authenticate", "ss", nullptr},  {"pointer_motion", "ff", nullptr},
    {"button", "uu", nullptr},        {"axis", "uf", nullptr},
    {"touch_down", "2uff", nullptr},  {"touch_motion", "2uff", nullptr},
    {"touch_up", "2u", nullptr},      {"touch_cancel", "2", nullptr},
    {"touch_frame", "2", nullptr},    {"pointer_motion_absolute", "3ff", nullptr},
    {"keyboard_key", "4uu", nullptr},
};
constexpr uint32_t authenticate_request = 0;
constexpr uint32_t pointer_motion_request = 1;
constexpr uint32_t button_request = 2;
constexpr uint32_t pointer_motion_absolute_request = 9;
constexpr uint32_t keyboard_key_request = 10;
const wl_interface fake_input_interface = {"org_kde_kwin_fake_input", 4, 11,
                                           fake_input_requests,       0, nullptr};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version) {
    if (std::strcmp(interface, fake_input_interface.name) == 0 && version >= 4) {
        *static_cast<wl_proxy**>(data) =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &fake_input_interface, 4));
    }
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registry_listener = {on_global, on_global_remove};

class FakeInput {
public:
    FakeInput(wl_display* display, wl_proxy* input, int delay_ms)
        : display_(display), input_(input), delay_(delay_ms) {}

    bool key(uint32_t code, bool pressed) {
        wl_proxy_marshal(input_, keyboard_key_request, code, pressed ? 1U : 0U);
        return flush();
    }

    bool tap(const std::vector<uint32_t>& modifiers, uint32_t code) {
        for (const auto modifier : modifiers) {
            key(modifier, true);
        }
        bool ok = key(code, true) && key(code, false);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
            ok = key(*it, false) && ok;
        }
        pause(delay_);
        return ok;
    }

    bool button(uint32_t code, bool pressed) {
        wl_proxy_marshal(input_, button_request, code, pressed ? 1U : 0U);
        return flush();
    }

    bool move_to(double x, double y) {
        wl_proxy_marshal(input_, pointer_motion_absolute_request, wl_fixed_from_double(x),
                         wl_fixed_from_double(y));
        return flush();
    }

    bool move_by(double dx, double dy) {
        wl_proxy_marshal(input_, pointer_motion_request, wl_fixed_from_double(dx),
                         wl_fixed_from_double(dy));
        return flush();
    }

    static void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    // Every event reaches KWin before the next: a roundtrip per event.
    bool flush() { return wl_display_roundtrip(display_) >= 0; }

    wl_display* display_;
    wl_proxy* input_;
    int delay_;
};

std::optional<uint32_t> button_code(const std::string& name) {
    if (name == "left" || name == "button1") {
        return BTN_LEFT;
    }
    if (name == "right" || name == "button3") {
        return BTN_RIGHT;
    }
    if (name == "middle" || name == "button2") {
        return BTN_MIDDLE;
    }
    return std::nullopt;
}

int fail(const std::string& what) {
    std::fprintf(stderr, "kwin fake input: %s\n", what.c_str());
    return 1;
}

int run_steps(FakeInput& input, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        const auto argument = [&](int n) -> const char* {
            return i + n < argc ? argv[i + n] : nullptr;
        };
        bool ok = true;
        if ((step == "move" || step == "by") && argument(2) != nullptr) {
            const double x = std::atof(argument(1));
            const double y = std::atof(argument(2));
            ok = step == "move" ? input.move_to(x, y) : input.move_by(x, y);
            i += 2;
        } else if ((step == "press" || step == "release") && argument(1) != nullptr) {
            const auto code = button_code(argument(1));
            if (!code) {
                return fail(std::string("no button ") + argument(1));
            }
            ok = input.button(*code, step == "press");
            i += 1;
        } else if (step == "key" && argument(1) != nullptr) {
            const auto combo = zorvia::test_input::parse_combo(argument(1));
            if (!combo) {
                return fail(combo.error());
            }
            ok = input.tap(combo->held, combo->code);
            i += 1;
        } else if (step == "type" && argument(1) != nullptr) {
            for (const char c : std::string(argument(1))) {
                const auto stroke = zorvia::test_input::stroke_for(c);
                if (!stroke) {
                    return fail(std::string("cannot type '") + c + "'");
                }
                ok = input.tap(stroke->shift ? std::vector<uint32_t>{KEY_LEFTSHIFT}
                                             : std::vector<uint32_t>{},
                               stroke->code) &&
                     ok;
            }
            i += 1;
        } else if (step == "sleep" && argument(1) != nullptr) {
            FakeInput::pause(std::atoi(argument(1)));
            i += 1;
        } else {
            return fail("cannot read the step \"" + step + "\"");
        }
        if (!ok) {
            return fail("KWin closed the connection at \"" + step + "\"");
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return fail("no Wayland display");
    }
    wl_proxy* input = nullptr;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &input);
    wl_display_roundtrip(display);
    if (input == nullptr) {
        return fail("the compositor offers this program no org_kde_kwin_fake_input version 4");
    }
    wl_proxy_marshal(input, authenticate_request, "Zorvia tests", "functional tests drive input");
    if (wl_display_roundtrip(display) < 0) {
        return fail("the compositor refused the device");
    }
    const char* delay = std::getenv("ZORVIA_FAKE_INPUT_DELAY_MS");
    FakeInput fake(display, input, delay != nullptr ? std::atoi(delay) : 30);
    if (argc > 1) {
        const int status = run_steps(fake, argc, argv);
        wl_display_disconnect(display);
        return status;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
