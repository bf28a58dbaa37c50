#pragma once

#include "acl/access_gate.hpp"

#include <string>
#include <string_view>

namespace zorvia::acl {

// Decides for every page call whether it may run. Until the command tables are resolved into
// the generated context, it knows no admitted command, so every service command is refused.
class Authority final : public AccessGate {
public:
    Authority(std::string app_scheme, std::string app_host)
        : app_scheme_(std::move(app_scheme)), app_host_(std::move(app_host)) {}

    CallerOrigin classify(std::string_view page_url) const override;
    AccessVerdict resolve(std::string_view command, std::string_view window_label,
                          std::string_view webview_label,
                          const CallerOrigin& origin) const override;

private:
    std::string app_scheme_;
    std::string app_host_;
};

} // namespace zorvia::acl
