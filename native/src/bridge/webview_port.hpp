#pragma once

#include <string>
#include <string_view>

#include "bridge/resource_table.hpp"

namespace zorvia::bridge {

// What the bridge and the services need from one web view. The shell implements it; the portable
// code never sees the web engine itself.
class WebviewPort {
public:
    virtual ~WebviewPort() = default;
    virtual std::string_view label() const = 0;
    virtual std::string_view window_label() const = 0;
    virtual ResourceTable& resources() = 0;
    virtual ResourceTable& window_resources() = 0;
    // Runs a script in the page's bridge world. Safe from any thread; dropped if the page is gone.
    virtual void run_in_bridge_world(std::string script) = 0;
};

} // namespace zorvia::bridge
