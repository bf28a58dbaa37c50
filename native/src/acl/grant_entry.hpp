#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "web/url_pattern.hpp"
#include "web/wildcard.hpp"

namespace zorvia::acl {

// A remote origin pattern as written and as compiled at start; tested from any thread.
// `index` is its place among the distinct patterns of its tables.
struct RemoteOriginPattern {
    std::string text;
    web::UrlPattern compiled;
    std::size_t index = 0;
};

// A window or web-view label pattern as written and as compiled at start.
struct LabelPattern {
    std::string text;
    web::WildcardPattern compiled;
};

// Who a grant admits: local pages (no pattern), or remote pages whose URL passes the pattern.
// Identical patterns are compiled once and shared by every entry that names them.
struct CallContext {
    std::shared_ptr<const RemoteOriginPattern> remote;

    bool is_local() const { return remote == nullptr; }
};

struct GrantEntry {
    CallContext context;
    std::vector<std::shared_ptr<const LabelPattern>> window_patterns;
    std::vector<std::shared_ptr<const LabelPattern>> webview_patterns;
    std::optional<std::uint64_t> scope_id;
};

} // namespace zorvia::acl
