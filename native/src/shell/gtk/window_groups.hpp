#pragma once

#include <memory>

#include "services/service.hpp"
#include "shell/gtk/window_registry.hpp"

namespace zorvia::shell::gtk {

// "plugin:window|...": queries answered from the real GTK windows, sizes in physical pixels.
std::unique_ptr<services::Service> make_window_group(WindowRegistry& registry);

// "plugin:webview|...": the web views, their sizes and the inspector.
std::unique_ptr<services::Service> make_webview_group(WindowRegistry& registry);

} // namespace zorvia::shell::gtk
