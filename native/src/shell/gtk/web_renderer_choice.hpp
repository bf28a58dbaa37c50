#pragma once

namespace zorvia::shell::gtk {

// Picks the web engine's way of handing frames to the window, before the engine starts. On a
// Wayland desktop with no GPU render node, the engine's DMA-BUF renderer has no GPU buffers to
// share and goes through software GL instead; on wlroots compositors (sway) that path stops
// showing new frames once a page animates, leaving a blank window. There the renderer is
// switched off, unless the user chose for themselves. Machines with a GPU keep the fast path.
void choose_web_renderer();

} // namespace zorvia::shell::gtk
