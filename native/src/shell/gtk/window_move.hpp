#pragma once

#include <webkit/webkit.h>

namespace zorvia::shell::gtk {

// Lets a press on the page's drag region move the window. The isolated world's script reports
// the press; the move then starts from the real button event, while the button is still held:
// compositors refuse a move that no pointer event stands behind, and a page cannot start one.
void attach_window_move(WebKitWebView* view, WebKitUserContentManager* manager);

} // namespace zorvia::shell::gtk
