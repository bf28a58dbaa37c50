#include "shell/gtk/web_renderer_choice.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <unistd.h>

namespace zorvia::shell::gtk {
namespace {

constexpr const char* dmabuf_switch = "WEBKIT_DISABLE_DMABUF_RENDERER";

// GTK takes Wayland whenever a Wayland display is named, unless told to use X11 only.
bool on_wayland() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* backend = std::getenv("GDK_BACKEND");
    const bool wayland_named = display != nullptr && *display != '\0';
    return wayland_named && (backend == nullptr || *backend == '\0' ||
                             std::string_view(backend).find("wayland") != std::string_view::npos ||
                             std::string_view(backend) == "*");
}

bool has_render_node() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (!entry.path().filename().string().starts_with("renderD")) {
            continue;
        }
        const int node = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
        if (node >= 0) {
            ::close(node);
            return true;
        }
    }
    return false;
}

} // namespace

void choose_web_renderer() {
    if (std::getenv(dmabuf_switch) != nullptr || !on_wayland() || has_render_node()) {
        return;
    }
    // Read by the engine when it creates its first view and passed on to its web processes.
    ::setenv(dmabuf_switch, "1", 0);
}

} // namespace zorvia::shell::gtk
