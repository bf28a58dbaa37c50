// The engine's floor for the launcher: one GTK window with one web view that serves the launcher's
// built files on the app's own scheme, with no bridge, no injected scripts and no services.
// Usage: bench_bare_window <folder with index.html and assets/>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "assets/mime_type.hpp"

namespace {

struct Files {
    std::filesystem::path root;
    // Read once at start, so answers come from memory as the program's embedded table does.
    std::map<std::string, std::string> bodies;
};

void load_files(Files& files) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(files.root)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        files.bodies["/" + entry.path().lexically_relative(files.root).generic_string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
}

void answer(WebKitURISchemeRequest* request, gpointer data) {
    const auto& files = *static_cast<const Files*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") {
        path = "/index.html";
    }
    const auto found = files.bodies.find(path);
    if (found == files.bodies.end()) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The body stays alive in the table for the whole run.
    GInputStream* stream = g_memory_input_stream_new_from_data(
        found->second.data(), static_cast<gssize>(found->second.size()), nullptr);
    // Typed as the program types its embedded files.
    const std::string type(zorvia::assets::mime_type_for(found->second, path));
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(found->second.size()),
                                     type.c_str());
    g_object_unref(stream);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <launcher files folder>\n", argv[0]);
        return 2;
    }
    Files files{.root = argv[1], .bodies = {}};
    load_files(files);
    if (!files.bodies.contains("/index.html")) {
        std::fprintf(stderr, "%s holds no index.html\n", argv[1]);
        return 2;
    }
    gtk_init();

    const std::string data = std::string(g_get_user_data_dir()) + "/bare-window/webkit";
    const std::string cache = std::string(g_get_user_cache_dir()) + "/bare-window/webkit";
    WebKitNetworkSession* session = webkit_network_session_new(data.c_str(), cache.c_str());
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "zorvia", answer, &files, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "zorvia");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "zorvia");

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session,
                                              "web-context", context, nullptr));
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(window, "Bare window");
    gtk_window_set_default_size(window, 1280, 800);
    gtk_window_set_child(window, GTK_WIDGET(view));
    webkit_web_view_load_uri(view, "zorvia://localhost");
    gtk_window_present(window);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    g_object_unref(context);
    g_object_unref(session);
    return 0;
}
