#pragma once

#include "acl/caller_origin.hpp"

#include <string_view>
#include <vector>

namespace zorvia::acl {

struct GrantEntry;

// The verdict of the access check for one call: admitted with the admitting grant entries (in
// table order), or refused.
struct AccessVerdict {
    bool admitted = false;
    std::vector<const GrantEntry*> grants;
};

// What the bridge asks before any native code runs for a page call.
class AccessGate {
public:
    virtual ~AccessGate() = default;
    virtual CallerOrigin classify(std::string_view page_url) const = 0;
    virtual AccessVerdict resolve(std::string_view command, std::string_view window_label,
                                  std::string_view webview_label,
                                  const CallerOrigin& origin) const = 0;
};

} // namespace zorvia::acl
