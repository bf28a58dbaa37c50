#pragma once

#include <optional>
#include <string>
#include <vector>

#include "assets/asset_table.hpp"
#include "assets/policy_augmentation.hpp"
#include "core/os_random.hpp"

namespace zorvia::assets {

inline constexpr std::string_view app_private_origin = "zorvia://localhost";

struct Header {
    std::string name;
    std::string value;

    friend bool operator==(const Header&, const Header&) = default;
};

// Everything the app-private scheme needs to answer a request; built once with the web
// view and only read afterwards.
struct ServeContext {
    const AssetTable* table = nullptr;
    // The page policy; unset means HTML pages are served without a policy header.
    std::optional<std::string> page_policy;
    std::string origin{app_private_origin};
    AugmentationSetting augmentation;
    std::vector<Header> extra_headers;
    NonceSource nonce_source = &core::random_u64;
};

} // namespace zorvia::assets
