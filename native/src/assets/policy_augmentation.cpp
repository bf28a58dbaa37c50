/*
 * Rewrites a page and its policy together, so that the nonces in the markup also appear in the
 * header. The policy is parsed into a map, the script and style passes each change the same
 * content and map, and the map is written back as text at the end. An error in either pass
 * discards the whole page.
 */
#include "assets/policy_augmentation.hpp"

#include <algorithm>
#include <vector>

#include "assets/policy_directives.hpp"
#include "web/percent_decode.hpp"

namespace zorvia::assets {

namespace {

// Ties together the directive to extend, the placeholder to fill in the page and the kind of hash
// that belongs there.
struct DirectiveKind {
    std::string_view directive;
    std::string_view placeholder;
    HashKind hash_kind;
};

constexpr DirectiveKind script_kind{"script-src", script_nonce_placeholder, HashKind::script};
constexpr DirectiveKind style_kind{"style-src", style_nonce_placeholder, HashKind::style};

// Replaces each occurrence, first to last, with its own fresh nonce.
std::expected<std::vector<std::string>, std::string>
fill_nonces(std::string& content, std::string_view placeholder, NonceSource nonce_source) {
    std::vector<std::string> nonces;
    std::size_t from = 0;
    for (;;) {
        const auto at = content.find(placeholder, from);
        if (at == std::string::npos) {
            return nonces;
        }
        const auto nonce = nonce_source();
        if (!nonce) {
            return std::unexpected("failed to make a page nonce: " + nonce.error());
        }
        std::string text = std::to_string(*nonce);
        content.replace(at, placeholder.size(), text);
        // The nonce is usually not as long as the placeholder, so the search resumes after the
        // inserted text: a two-digit nonce placed at 10 continues at 12.
        from = at + text.size();
        nonces.push_back(std::move(text));
    }
}

std::expected<void, std::string> augment_directive(const DirectiveKind& kind, std::string& content,
                                                   DirectiveMap& policy,
                                                   std::span<const PolicyHash> table_hashes,
                                                   std::span<const PolicyHash> page_hashes,
                                                   NonceSource nonce_source) {
    auto nonces = fill_nonces(content, kind.placeholder, nonce_source);
    if (!nonces) {
        return std::unexpected(std::move(nonces.error()));
    }
    std::vector<std::string_view> hashes;
    // The views point into the table's bytes; they become owned strings only when inserted into
    // the sources below.
    for (const auto list : {table_hashes, page_hashes}) {
        for (const PolicyHash& hash : list) {
            if (hash.kind == kind.hash_kind) {
                hashes.push_back(as_text(hash.source));
            }
        }
    }
    // This must come before directive_entry, which creates a missing directive. An explicit
    // script-src or style-src takes the place of default-src in a browser, so a page with nothing
    // to add keeps its policy as written.
    if (nonces->empty() && hashes.empty()) {
        return {};
    }
    // The reference points into the map's vector, so no entry may be added to the map while it is
    // in use.
    auto& sources = directive_entry(policy, kind.directive).sources;
    if (std::ranges::find(sources, "'self'") == sources.end()) {
        sources.emplace_back("'self'");
    }
    for (const std::string& nonce : *nonces) {
        sources.push_back("'nonce-" + nonce + "'");
    }
    sources.insert(sources.end(), hashes.begin(), hashes.end());
    return {};
}

} // namespace

std::expected<AugmentedPage, std::string>
augment_page(std::string_view content, std::string_view page_policy,
             std::span<const PolicyHash> table_hashes, std::span<const PolicyHash> page_hashes,
             AugmentationSetting setting, NonceSource nonce_source) {
    AugmentedPage page{web::replace_invalid_utf8(content), {}};
    DirectiveMap policy = parse_policy(page_policy);
    // A directive that is switched off is skipped entirely: its placeholders stay in the content
    // and its policy entry is untouched.
    for (const auto& [kind, allowed] :
         {std::pair{script_kind, setting.script}, std::pair{style_kind, setting.style}}) {
        if (!allowed) {
            continue;
        }
        auto done =
            augment_directive(kind, page.content, policy, table_hashes, page_hashes, nonce_source);
        if (!done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    page.policy_header = write_policy(policy);
    return page;
}

} // namespace zorvia::assets
