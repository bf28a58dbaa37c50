#pragma once

#include <webkit/webkit.h>

#include "shell/shell.hpp"

namespace zorvia::shell::gtk {

// How the web view answers pages: new windows go to the user's browser, camera and microphone
// are granted, upload fields get the system's file chooser.
void attach_page_behaviour(WebKitWebView* view, ShellHost& host);

// Downloads that pages start are saved to the user's Downloads folder under a free name.
void attach_download_handling(WebKitNetworkSession* session);

} // namespace zorvia::shell::gtk
