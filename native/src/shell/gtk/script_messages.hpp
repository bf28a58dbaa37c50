#pragma once

#include <memory>

#include <webkit/webkit.h>

#include "shell/shell.hpp"

namespace zorvia::shell::gtk {

class GtkWebviewPort;

// Receives the bridge world's posted frames on `manager` and hands them to the host; the answer
// goes back as the reply of the posted message.
void connect_bridge_messages(WebKitUserContentManager* manager, ShellHost& host,
                             std::shared_ptr<GtkWebviewPort> port);

} // namespace zorvia::shell::gtk
