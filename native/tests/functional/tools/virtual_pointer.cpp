// A virtual pointer for a wlroots compositor's seat. Without arguments it stays plugged in until
// stopped: a headless compositor has no input devices, so its seat offers clients no pointer at
// all; with this one in, the compositor's own cursor commands (swaymsg seat … cursor) reach the
// windows as real pointer events, and it prints "ready". With "move DX DY" it moves the pointer
// by that much, as a mouse does, and ends: unlike a cursor command, such motion also drives what
// the compositor is doing with the pointer, such as moving a window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <wayland-client.h>

namespace {

// The two interfaces of the wlroots virtual-pointer protocol that this program needs: the
// manager's first request, and the pointer's requests up to "frame", in protocol order, for the
// marshalling of the two of them that it sends.
const wl_message pointer_requests[] = {{"motion", "uff", nullptr},
                                       {"motion_absolute", "uuuuu", nullptr},
                                       {"button", "uuu", nullptr},
                                       {"axis", "uuf", nullptr},
                                       {"frame", "", nullptr}};
constexpr uint32_t motion_request = 0;
constexpr uint32_t frame_request = 4;
const wl_interface virtual_pointer_interface = {"zwlr_virtual_pointer_v1", 1, 5,
                                                pointer_requests,          0, nullptr};
const wl_interface* create_types[] = {&wl_seat_interface, &virtual_pointer_interface};
const wl_message manager_requests[] = {{"create_virtual_pointer", "?on", create_types}};
const wl_interface manager_interface = {
    "zwlr_virtual_pointer_manager_v1", 1, 1, manager_requests, 0, nullptr};

struct Globals {
    wl_seat* seat = nullptr;
    wl_proxy* manager = nullptr;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t /*version*/) {
    auto& globals = *static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals.seat == nullptr) {
        globals.seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, manager_interface.name) == 0) {
        globals.manager =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &manager_interface, 1));
    }
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registry_listener = {on_global, on_global_remove};

} // namespace

int main(int argc, char** argv) {
    const bool move = argc == 4 && std::strcmp(argv[1], "move") == 0;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "virtual pointer: no Wayland display\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &globals);
    wl_display_roundtrip(display);
    if (globals.seat == nullptr || globals.manager == nullptr) {
        std::fprintf(stderr, "virtual pointer: the compositor offers no virtual pointers\n");
        return 1;
    }
    wl_proxy* pointer = wl_proxy_marshal_constructor(globals.manager, 0, &virtual_pointer_interface,
                                                     globals.seat, nullptr);
    if (pointer == nullptr || wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "virtual pointer: the compositor refused it\n");
        return 1;
    }
    if (move) {
        wl_proxy_marshal(pointer, motion_request, 0U, wl_fixed_from_double(std::atof(argv[2])),
                         wl_fixed_from_double(std::atof(argv[3])));
        wl_proxy_marshal(pointer, frame_request);
        return wl_display_roundtrip(display) < 0 ? 1 : 0;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
