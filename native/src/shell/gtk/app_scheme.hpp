#pragma once

#include <webkit/webkit.h>

#include "shell/shell.hpp"

namespace zorvia::shell::gtk {

// Serves the app-private scheme from the host's embedded pages, on the main thread.
void register_app_scheme(WebKitWebContext* context, ShellHost& host);

} // namespace zorvia::shell::gtk
