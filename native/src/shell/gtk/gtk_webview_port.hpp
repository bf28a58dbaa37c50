#pragma once

#include <memory>
#include <string>

#include <webkit/webkit.h>

#include "bridge/webview_port.hpp"

namespace zorvia::shell::gtk {

// The bridge's view of one WebKit web view. It may outlive the view: calls that finish after the
// page or the window is gone are dropped here.
class GtkWebviewPort final : public bridge::WebviewPort,
                             public std::enable_shared_from_this<GtkWebviewPort> {
public:
    GtkWebviewPort(WebKitWebView* view, std::string label, std::string window_label,
                   std::shared_ptr<bridge::ResourceTable> window_resources);
    ~GtkWebviewPort() override;
    GtkWebviewPort(const GtkWebviewPort&) = delete;
    GtkWebviewPort& operator=(const GtkWebviewPort&) = delete;

    std::string_view label() const override { return label_; }
    std::string_view window_label() const override { return window_label_; }
    bridge::ResourceTable& resources() override { return resources_; }
    bridge::ResourceTable& window_resources() override { return *window_resources_; }
    void run_in_bridge_world(std::string script) override;

private:
    GWeakRef view_;
    std::string label_;
    std::string window_label_;
    bridge::ResourceTable resources_;
    std::shared_ptr<bridge::ResourceTable> window_resources_;
};

} // namespace zorvia::shell::gtk
