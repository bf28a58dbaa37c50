#pragma once

#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "config/window_config.hpp"
#include "shell/gtk/gtk_webview_port.hpp"
#include "shell/gtk/web_session.hpp"
#include "shell/shell.hpp"

namespace zorvia::shell::gtk {

// One configured window with its web view: the injected scripts, the app-private scheme and the
// bridge are in place before the first page loads.
class MainWindow {
public:
    MainWindow(GtkApplication* application, ShellHost& host, const config::WindowConfig& options,
               const WebSession& session);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Null once the window has been closed.
    GtkWindow* window() const { return window_; }
    WebKitWebView* webview() const { return webview_; }
    const std::string& label() const { return label_; }
    // Puts `bar` above the web view in place of the one there; null leaves none.
    void set_menu_bar(GtkWidget* bar);

private:
    std::string label_;
    GtkWindow* window_ = nullptr;      // owned by GTK until it is closed
    WebKitWebView* webview_ = nullptr; // owned by the window
    GtkBox* content_ = nullptr;        // owned by the window: the menu bar and the web view
    GtkWidget* menu_bar_ = nullptr;    // owned by content_
    std::shared_ptr<bridge::ResourceTable> window_resources_;
    std::shared_ptr<GtkWebviewPort> port_;
};

} // namespace zorvia::shell::gtk
