#include "acl/authority.hpp"

#include "web/url.hpp"

namespace zorvia::acl {

CallerOrigin Authority::classify(std::string_view page_url) const {
    // The port and path are not compared: any page of the app-private origin is local.
    if (auto url = web::Url::parse(page_url);
        url && url->scheme() == app_scheme_ && url->hostname() == app_host_) {
        return CallerOrigin::local(std::string(page_url));
    }
    return CallerOrigin::remote(std::string(page_url));
}

AccessVerdict Authority::resolve(std::string_view /*command*/, std::string_view /*window_label*/,
                                 std::string_view /*webview_label*/,
                                 const CallerOrigin& /*origin*/) const {
    return {};
}

} // namespace zorvia::acl
