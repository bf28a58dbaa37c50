/*
 * Answers what pages ask of a web view and its network session through signal handlers. A request
 * for a new window never creates one: its address goes to the desktop if the scheme is listed, and
 * is dropped otherwise. A download passes through two signals, as its start hooks the download
 * object, which later asks for its destination. The view's handlers keep the host as a bare
 * pointer, so it must outlive them.
 */
#include "shell/gtk/page_behaviour.hpp"

#include <filesystem>
#include <string>

#include <glib.h>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/main_thread.hpp"

namespace zorvia::shell::gtk {
namespace {

// The colon is part of the match, so "file:" and "httpx:" addresses stay unopened.
bool leaves_for_browser(const std::string& uri) {
    for (const char* scheme : {"http:", "https:", "mailto:", "tel:"}) {
        if (uri.starts_with(scheme)) {
            return true;
        }
    }
    return false;
}

// A null address does nothing, and a failed open is ignored.
void open_outside(ShellHost& host, const char* uri) {
    if (uri != nullptr && leaves_for_browser(uri)) {
        (void)host.desktop().open_url(uri, std::nullopt);
    }
}

// window.open from a click: opened outside, never as a second window of ours.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    open_outside(*static_cast<ShellHost*>(data), webkit_uri_request_get_uri(request));
    // Null tells WebKit that no new view was made.
    return nullptr;
}

// A target=_blank link that reached the web view.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // FALSE leaves other decisions, such as ordinary navigation, to WebKit's default.
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    open_outside(*static_cast<ShellHost*>(data),
                 webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    // TRUE claims the decision, so it must be settled here; ignoring it stops WebKit from going on
    // to open a window.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        webkit_permission_request_allow(request);
        return TRUE;
    }
    return FALSE; // everything else keeps the engine's own answer
}

std::filesystem::path downloads_folder() {
    if (const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
        special != nullptr) {
        return special;
    }
    // GLib gives null when the user has no download folder configured.
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// "report.pdf", then "report (1).pdf", "report (2).pdf" and so on.
std::filesystem::path free_name(const std::filesystem::path& folder, const std::string& suggested) {
    // Only the last path part is kept, so "../../a.pdf" becomes "a.pdf" and lands inside the
    // folder. "", "." and ".." name no file and become "download".
    std::filesystem::path name = std::filesystem::path(suggested).filename();
    if (name.empty() || name == "." || name == "..") {
        name = "download";
    }
    std::filesystem::path candidate = folder / name;
    for (int number = 1; std::filesystem::exists(candidate); ++number) {
        // Built from the first name each time, so numbers do not pile up. Only the last extension
        // counts: "a.tar.gz" becomes "a.tar (1).gz".
        candidate = folder / (name.stem().string() + " (" + std::to_string(number) + ")" +
                              name.extension().string());
    }
    return candidate;
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
    const auto folder = downloads_folder();
    std::error_code error;
    // This overload reports failure in `error` instead of throwing through GLib's C code; a folder
    // that already exists is no failure.
    std::filesystem::create_directories(folder, error);
    const auto target = free_name(folder, suggested != nullptr ? suggested : "");
    // free_name only looks; a file that appears under the name afterwards makes the download fail
    // instead of being replaced.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, target.c_str());
    return TRUE;
}

// The destination is asked of the single download, not of the session, so each new one is
// connected here.
void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

} // namespace

void attach_page_behaviour(WebKitWebView* view, ShellHost& host) {
    g_signal_connect(view, "create", G_CALLBACK(on_create), &host);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &host);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    // Upload fields: WebKit's own GTK file chooser honours "multiple"; nothing to add.
}

void attach_download_handling(WebKitNetworkSession* session) {
    g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), nullptr);
}

} // namespace zorvia::shell::gtk
