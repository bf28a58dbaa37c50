#pragma once

#include <memory>
#include <string>

#include "bridge/event_hub.hpp"
#include "bridge/service.hpp"

namespace zorvia::bridge {

// "plugin:event|...": listen, unlisten, emit and emit_to over the application's event hub.
std::unique_ptr<bridge::Service> make_event_group(EventHub& hub);

// "plugin:resources|close": closes a resource in the calling web view's table, then its
// window's, then the application's.
std::unique_ptr<bridge::Service> make_resources_group();

// A command group this build does not provide yet: its admitted commands answer a clear error.
std::unique_ptr<bridge::Service> make_unavailable_group(std::string name);

} // namespace zorvia::bridge
