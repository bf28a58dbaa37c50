/*
 * Hands tasks to the default GLib main context as one-shot sources and tells whether the calling
 * thread owns that context.
 */
#include "shell/gtk/main_thread.hpp"

#include <glib.h>

namespace zorvia::shell::gtk {

void post_to_main(std::function<void()> task) {
    auto* queued = new std::function<void()>(std::move(task));
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority, where a steady flow of other events could hold the
    // tasks back.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        queued, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

bool on_main_thread() {
    return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

} // namespace zorvia::shell::gtk
