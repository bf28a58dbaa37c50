// A US keyboard for a wlroots compositor's seat, through the virtual-keyboard protocol. It hands
// the compositor a whole US keymap and sends key codes with the modifier state that keymap gives,
// so clients see what a real keyboard sends: "ctrl+shift+n" arrives as N on the Shift level with
// Control and Shift held, which is what toolkits match shortcuts against. Without arguments it
// stays plugged in until stopped, printing "ready", so that the seat has a keyboard for clients
// before the first key. With "type TEXT" it types TEXT key by key; with "key COMBO..." it presses
// each combination ("Return", "ctrl+a", "ctrl+shift+n", "+") in turn; then it ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "us_keys.hpp"

namespace {

using zorvia::test_input::Combo;

// The two interfaces of the virtual-keyboard protocol, their requests in protocol order, for the
// marshalling of them; neither has events.
const wl_message keyboard_requests[] = {{"keymap", "uhu", nullptr},
                                        {"key", "uuu", nullptr},
                                        {"modifiers", "uuuu", nullptr},
                                        {"destroy", "", nullptr}};
constexpr uint32_t keymap_request = 0;
constexpr uint32_t key_request = 1;
constexpr uint32_t modifiers_request = 2;
constexpr uint32_t destroy_request = 3;
const wl_interface virtual_keyboard_interface = {"zwp_virtual_keyboard_v1", 1, 4,
                                                 keyboard_requests,         0, nullptr};
const wl_interface* create_types[] = {&wl_seat_interface, &virtual_keyboard_interface};
const wl_message manager_requests[] = {{"create_virtual_keyboard", "on", create_types}};
const wl_interface manager_interface = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, manager_requests, 0, nullptr};

// xkbcommon numbers keys as X does: the Linux key code plus 8.
constexpr uint32_t xkb_keycode_offset = 8;

template <auto release>
struct Releasing {
    template <typename T>
    void operator()(T* resource) const {
        release(resource);
    }
};
using DisplayHandle = std::unique_ptr<wl_display, Releasing<wl_display_disconnect>>;
using ProxyHandle = std::unique_ptr<wl_proxy, Releasing<wl_proxy_destroy>>;
using ContextHandle = std::unique_ptr<xkb_context, Releasing<xkb_context_unref>>;
using KeymapHandle = std::unique_ptr<xkb_keymap, Releasing<xkb_keymap_unref>>;
using StateHandle = std::unique_ptr<xkb_state, Releasing<xkb_state_unref>>;
using TextHandle = std::unique_ptr<char, Releasing<[](char* text) { std::free(text); }>>;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

int fail(const std::string& what) {
    std::fprintf(stderr, "virtual keyboard: %s\n", what.c_str());
    return 1;
}

struct Globals {
    ProxyHandle seat;
    ProxyHandle manager;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t /*version*/) {
    auto& globals = *static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals.seat) {
        globals.seat.reset(
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &wl_seat_interface, 1)));
    } else if (std::strcmp(interface, manager_interface.name) == 0) {
        globals.manager.reset(
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &manager_interface, 1)));
    }
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registry_listener = {on_global, on_global_remove};

// The US keymap as text, in a memory file that the compositor maps.
struct KeymapFile {
    FileDescriptor file;
    // The compositor reads a NUL-terminated string: the size counts the NUL.
    uint32_t size = 0;
};

std::optional<KeymapFile> keymap_file(xkb_keymap* keymap) {
    const TextHandle text(xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1));
    if (!text) {
        return std::nullopt;
    }
    KeymapFile made{.file = FileDescriptor(memfd_create("zorvia-us-keymap", MFD_CLOEXEC)),
                    .size = static_cast<uint32_t>(std::strlen(text.get()) + 1)};
    if (made.file.get() < 0) {
        return std::nullopt;
    }
    for (uint32_t written = 0; written < made.size;) {
        const auto count = write(made.file.get(), text.get() + written, made.size - written);
        if (count <= 0) {
            return std::nullopt;
        }
        written += static_cast<uint32_t>(count);
    }
    return made;
}

class VirtualKeyboard {
public:
    // Connects and plugs the keyboard into the first seat; says why it could not in error().
    VirtualKeyboard() : display_(wl_display_connect(nullptr)) {
        if (!display_) {
            error_ = "no Wayland display";
            return;
        }
        registry_.reset(reinterpret_cast<wl_proxy*>(wl_display_get_registry(display_.get())));
        wl_registry_add_listener(reinterpret_cast<wl_registry*>(registry_.get()),
                                 &registry_listener, &globals_);
        wl_display_roundtrip(display_.get());
        if (!globals_.seat || !globals_.manager) {
            error_ = "the compositor offers no virtual keyboards";
            return;
        }
        const xkb_rule_names us{.rules = nullptr,
                                .model = "pc105",
                                .layout = "us",
                                .variant = nullptr,
                                .options = nullptr};
        context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        if (context_) {
            keymap_.reset(
                xkb_keymap_new_from_names(context_.get(), &us, XKB_KEYMAP_COMPILE_NO_FLAGS));
        }
        if (keymap_) {
            state_.reset(xkb_state_new(keymap_.get()));
        }
        const auto keymap = keymap_ ? keymap_file(keymap_.get()) : std::nullopt;
        if (!state_ || !keymap) {
            error_ = "could not make the US keymap";
            return;
        }
        keyboard_.reset(wl_proxy_marshal_constructor(
            globals_.manager.get(), 0, &virtual_keyboard_interface, globals_.seat.get(), nullptr));
        // The connection passes a copy of the file on; this one closes with `keymap`.
        wl_proxy_marshal(keyboard_.get(), keymap_request,
                         static_cast<uint32_t>(WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1),
                         keymap->file.get(), keymap->size);
        if (wl_display_roundtrip(display_.get()) < 0) {
            error_ = "the compositor refused the keyboard";
        }
    }

    ~VirtualKeyboard() {
        if (keyboard_) {
            wl_proxy_marshal(keyboard_.get(), destroy_request);
            wl_display_roundtrip(display_.get());
        }
    }
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    const std::string& error() const { return error_; }

    // Holds the combination's modifiers, taps its key, lets them go, then leaves `pause` before
    // the next key, as a person typing does.
    bool tap(const Combo& combo, std::chrono::milliseconds pause) {
        bool sent = true;
        for (const auto held : combo.held) {
            sent = key(held, true) && sent;
        }
        sent = key(combo.code, true) && key(combo.code, false) && sent;
        for (auto held = combo.held.rbegin(); held != combo.held.rend(); ++held) {
            sent = key(*held, false) && sent;
        }
        std::this_thread::sleep_for(pause);
        return sent;
    }

    // Stays plugged in until the compositor goes or the process is stopped.
    void stay() {
        while (wl_display_dispatch(display_.get()) >= 0) {
        }
    }

private:
    // The compositor takes no modifier state from a virtual keyboard's keys: the keyboard says it,
    // after each key, as a real keyboard's driver does.
    bool key(uint32_t code, bool pressed) {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        wl_proxy_marshal(keyboard_.get(), key_request, static_cast<uint32_t>(now.count()), code,
                         static_cast<uint32_t>(pressed ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                       : WL_KEYBOARD_KEY_STATE_RELEASED));
        xkb_state_update_key(state_.get(), code + xkb_keycode_offset,
                             pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
        wl_proxy_marshal(keyboard_.get(), modifiers_request,
                         xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_DEPRESSED),
                         xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_LATCHED),
                         xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_LOCKED),
                         xkb_state_serialize_layout(state_.get(), XKB_STATE_LAYOUT_EFFECTIVE));
        // Each key reaches the compositor before the next.
        return wl_display_roundtrip(display_.get()) >= 0;
    }

    DisplayHandle display_;
    ProxyHandle registry_;
    Globals globals_;
    ContextHandle context_;
    KeymapHandle keymap_;
    StateHandle state_;
    ProxyHandle keyboard_;
    std::string error_;
};

// The steps of the command line, read in full before the first key goes out, so that a typing
// mistake in a test sends nothing rather than half a text.
std::expected<std::vector<Combo>, std::string> read_keys(int argc, char** argv) {
    const std::string mode = argv[1];
    std::vector<Combo> combos;
    if (mode == "type" && argc == 3) {
        for (const char c : std::string(argv[2])) {
            const auto stroke = zorvia::test_input::stroke_for(c);
            if (!stroke) {
                return std::unexpected(std::string("cannot type '") + c + "'");
            }
            combos.push_back(stroke->shift ? Combo{.held = {KEY_LEFTSHIFT}, .code = stroke->code}
                                           : Combo{.held = {}, .code = stroke->code});
        }
        return combos;
    }
    if (mode == "key" && argc >= 3) {
        for (int i = 2; i < argc; ++i) {
            auto combo = zorvia::test_input::parse_combo(argv[i]);
            if (!combo) {
                return std::unexpected(combo.error());
            }
            combos.push_back(std::move(*combo));
        }
        return combos;
    }
    return std::unexpected("usage: zorvia_virtual_keyboard [type TEXT | key COMBO...]");
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Combo> combos;
    if (argc > 1) {
        auto keys = read_keys(argc, argv);
        if (!keys) {
            return fail(keys.error());
        }
        combos = std::move(*keys);
    }
    VirtualKeyboard keyboard;
    if (!keyboard.error().empty()) {
        return fail(keyboard.error());
    }
    if (argc == 1) {
        std::printf("ready\n");
        std::fflush(stdout);
        keyboard.stay();
        return 0;
    }
    // Text goes at the pace of quick typing; combinations, which often open or close something,
    // a little slower.
    const std::chrono::milliseconds pause(std::string(argv[1]) == "type" ? 30 : 40);
    for (const auto& combo : combos) {
        if (!keyboard.tap(combo, pause)) {
            return fail("the compositor closed the connection");
        }
    }
    return 0;
}
