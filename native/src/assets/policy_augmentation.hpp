#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "assets/asset_table.hpp"

namespace zorvia::assets {

inline constexpr std::string_view script_nonce_placeholder = "__ZORVIA_SCRIPT_NONCE__";
inline constexpr std::string_view style_nonce_placeholder = "__ZORVIA_STYLE_NONCE__";

// Which directives get nonces and hashes added.
struct AugmentationSetting {
    bool script = true;
    bool style = true;
};

// Where nonces come from: the OS random source in the program, a fixed source in tests.
using NonceSource = std::expected<std::uint64_t, std::string> (*)();

struct AugmentedPage {
    std::string content;
    std::string policy_header;
};

// Fills the page's nonce placeholders with fresh nonces and writes the policy header: the
// page policy plus, per allowed directive, "'self'", the nonces and the hashes. The
// table's hashes come before the page's own. Fails only when no nonce can be made.
std::expected<AugmentedPage, std::string>
augment_page(std::string_view content, std::string_view page_policy,
             std::span<const PolicyHash> table_hashes, std::span<const PolicyHash> page_hashes,
             AugmentationSetting setting, NonceSource nonce_source);

} // namespace zorvia::assets
