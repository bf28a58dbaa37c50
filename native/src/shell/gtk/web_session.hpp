#pragma once

#include <string_view>

#include <webkit/webkit.h>

#include "shell/gtk/gobject_ptr.hpp"

namespace zorvia::shell::gtk {

// The web engine's data for this application: cookies and storage kept between runs in the
// application data folder, the cache in the user's cache folder.
struct WebSession {
    GObjectPtr<WebKitNetworkSession> network;
    GObjectPtr<WebKitWebContext> context;
};

WebSession make_web_session(std::string_view identifier, bool incognito);

} // namespace zorvia::shell::gtk
