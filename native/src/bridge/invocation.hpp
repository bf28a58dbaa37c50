#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "acl/caller_origin.hpp"
#include "bridge/responder.hpp"
#include "bridge/webview_port.hpp"

namespace zorvia::acl {
struct GrantEntry;
}

namespace zorvia::bridge {

// One admitted call on its way to a service or to the command router.
struct Invocation {
    std::string name;    // the full command name as the page sent it
    std::string command; // for service commands the command alone, else the full name
    nlohmann::json args;
    acl::CallerOrigin origin;
    std::vector<const acl::GrantEntry*> grants;
    std::shared_ptr<WebviewPort> webview;
    Responder responder;
};

} // namespace zorvia::bridge
