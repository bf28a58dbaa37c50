#pragma once

#include <functional>

namespace zorvia::shell::gtk {

// Queues a task for the GTK main loop; safe from any thread. Tasks run in the order they were
// queued, and never inside the caller, even when the caller is the main thread itself.
void post_to_main(std::function<void()> task);

// Whether the caller is the thread that runs the GTK main loop.
bool on_main_thread();

} // namespace zorvia::shell::gtk
