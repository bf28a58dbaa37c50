#pragma once

#include <memory>

#include "bridge/service.hpp"
#include "shell/gtk/window_registry.hpp"

namespace zorvia::shell::gtk {

// "plugin:window|...": queries answered from the real GTK windows, sizes in physical pixels.
std::unique_ptr<bridge::Service> make_window_group(WindowRegistry& registry);

// "plugin:webview|...": the web views, their sizes and the inspector.
std::unique_ptr<bridge::Service> make_webview_group(WindowRegistry& registry);

} // namespace zorvia::shell::gtk
