/*
 * Turns a request path into a served asset. The path is normalised, tried under several keys until
 * one yields decompressed content, and an HTML page is then rewritten together with its policy
 * header. The type is chosen last, from the final content.
 */
#include "assets/get_asset.hpp"

#include "assets/brotli_decompress.hpp"
#include "assets/mime_type.hpp"
#include "web/percent_decode.hpp"

namespace zorvia::assets {

namespace {

// Table keys start with a slash, so one is added only where the path has none.
std::string key_for(std::string_view path) {
    std::string key;
    key.reserve(path.size() + 1);
    if (!path.starts_with('/')) {
        key += '/';
    }
    key += path;
    return key;
}

struct Found {
    std::string key;
    std::string content;
};

// A key counts as present only when its stored bytes decompress.
std::optional<Found> find_present(const AssetTable& table, std::string_view path) {
    std::string key = key_for(path);
    const auto compressed = table.find_compressed(key);
    if (!compressed) {
        return std::nullopt;
    }
    auto content = brotli_decompress(*compressed);
    if (!content) {
        return std::nullopt;
    }
    return Found{std::move(key), std::move(*content)};
}

// For "docs" the keys tried are "/docs", "/docs.html", "/docs/index.html" and "/index.html". An
// entry that fails to decompress counts as a miss, and the next key is tried.
std::optional<Found> find_with_fallbacks(const AssetTable& table, std::string_view path) {
    for (const std::string& candidate :
         {std::string(path), std::string(path) + ".html", std::string(path) + "/index.html",
          std::string("index.html")}) {
        if (auto found = find_present(table, candidate)) {
            return found;
        }
    }
    return std::nullopt;
}

// One trailing slash goes before decoding and one leading slash after it: "/docs/" becomes "docs".
// A lone "/" is empty after the first step and becomes "index.html".
std::string request_path(std::string_view raw) {
    if (raw.ends_with('/')) {
        raw.remove_suffix(1);
    }
    std::string path = web::percent_decode_path(raw);
    if (path.empty()) {
        return "index.html";
    }
    if (path.starts_with('/')) {
        path.erase(0, 1);
    }
    return path;
}

} // namespace

std::expected<Asset, std::string> get_asset(std::string_view raw_path,
                                            const ServeContext& context) {
    const std::string path = request_path(raw_path);
    // With no table in the context, this one has zero slots, so every lookup misses and the normal
    // not-found error results.
    const AssetTable empty_table{};
    const AssetTable& table = context.table != nullptr ? *context.table : empty_table;
    auto found = find_with_fallbacks(table, path);
    if (!found) {
        return std::unexpected("asset not found: " + path);
    }
    Asset asset{std::move(found->content), {}, std::nullopt};
    // The key that matched decides, not the requested path, so "docs" answered by "/docs.html" is
    // still treated as a page. Without a page policy the content stays unchanged and no header is
    // set.
    if (found->key.ends_with(".html") && context.page_policy) {
        auto page =
            augment_page(asset.content, *context.page_policy, table.policy_hashes,
                         table.page_hashes(found->key), context.augmentation, context.nonce_source);
        if (!page) {
            return std::unexpected(std::move(page.error()));
        }
        asset.content = std::move(page->content);
        asset.policy_header = std::move(page->policy_header);
    }
    asset.mime_type = mime_type_for(asset.content, path);
    return asset;
}

} // namespace zorvia::assets
