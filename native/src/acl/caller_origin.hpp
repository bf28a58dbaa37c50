#pragma once

#include <string>

namespace zorvia::acl {

// Where a call comes from: a page of the app-private origin, or a remote page with its URL.
struct CallerOrigin {
    enum class Kind { Local, Remote };
    Kind kind = Kind::Remote;
    std::string url;

    static CallerOrigin local(std::string url) { return {Kind::Local, std::move(url)}; }
    static CallerOrigin remote(std::string url) { return {Kind::Remote, std::move(url)}; }
    bool is_local() const { return kind == Kind::Local; }
};

} // namespace zorvia::acl
