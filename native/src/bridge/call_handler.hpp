#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "acl/access_gate.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/responder.hpp"
#include "bridge/webview_port.hpp"

namespace zorvia::bridge {

// One call as the bridge world posted it: the run's key and the calling page's location, both
// from the bridge world itself, and the page's call text, {"id", "cmd", "args"} as JSON.
struct PageMessage {
    std::string key;
    std::string url;
    std::string call;
    std::shared_ptr<WebviewPort> webview;
    Responder responder;
};

// The bridge's entry: checks the run's key, classifies the caller, asks the access gate and
// hands the call on. Runs on the main thread, where the shell receives page messages.
class CallHandler {
public:
    using Diagnostics = std::function<void(std::string_view line)>;

    CallHandler(std::string bridge_key, const acl::AccessGate& gate, Dispatcher& dispatcher,
                Diagnostics diagnostics);

    void handle(PageMessage message) const;

private:
    void drop(PageMessage& message, std::string_view why) const;

    std::string bridge_key_;
    const acl::AccessGate& gate_;
    Dispatcher& dispatcher_;
    Diagnostics diagnostics_;
};

// "plugin:store|get" -> {"store", "get"}; the command ends at a second "|" if any.
struct ServiceCommandName {
    std::string_view service;
    std::string_view command;
};
ServiceCommandName split_service_command(std::string_view full_name);

} // namespace zorvia::bridge
