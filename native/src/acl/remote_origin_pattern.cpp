#include "acl/remote_origin_pattern.hpp"

#include "web/url_pattern_init.hpp"

namespace zorvia::acl {
namespace {

bool absent_or_empty(const std::optional<std::string>& component) {
    return !component || component->empty();
}

} // namespace

std::expected<RemoteOriginPattern, std::string>
compile_remote_origin_pattern(std::string_view text) {
    auto init = web::parse_constructor_string(text);
    if (!init) {
        return std::unexpected(init.error());
    }
    // The standard would let a pattern without a port match every port; an origin check must
    // not, so a named host keeps to the scheme's default port.
    if (init->hostname && !init->port) {
        init->port = "";
    }
    if (absent_or_empty(init->search)) {
        init->search = "*";
    }
    if (absent_or_empty(init->hash)) {
        init->hash = "*";
    }
    if (absent_or_empty(init->pathname) || init->pathname == "/") {
        init->pathname = "*";
    }
    auto compiled = web::UrlPattern::compile(*init);
    if (!compiled) {
        return std::unexpected(compiled.error());
    }
    return RemoteOriginPattern{.text = std::string(text), .compiled = std::move(*compiled)};
}

} // namespace zorvia::acl
