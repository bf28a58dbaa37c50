/*
 * Builds an AssetTable in memory from plain test data. Keys, stored values and hash sources are
 * copied into strings the object owns, and the generator's perfect hash builder then says which
 * slot an asset or page takes. The table itself is put together last, over the filled member
 * containers. A failed compression or layout throws, so a test with bad set-up stops there.
 */
#include "hand_table.hpp"

#include <stdexcept>

#include "asset_table/brotli_compress.hpp"
#include "asset_table/perfect_hash_builder.hpp"

namespace zorvia::assets::testing {

std::string compressed(std::string_view content) {
    auto result = tools::brotli_compress(content);
    if (!result) {
        throw std::runtime_error(result.error());
    }
    return *result;
}

namespace {

tools::PerfectHashLayout layout_for(const std::vector<std::string>& keys) {
    auto layout = tools::build_perfect_hash(keys);
    if (!layout) {
        throw std::runtime_error(layout.error());
    }
    return *layout;
}

} // namespace

Bytes HandTable::keep(std::string_view bytes) {
    // A deque leaves its elements in place when it grows at the end, so the returned pointer stays
    // valid. In a vector, a short string would move together with its characters.
    const std::string& kept = storage_.emplace_back(bytes);
    return {reinterpret_cast<const unsigned char*>(kept.data()), kept.size()};
}

std::vector<PolicyHash> HandTable::keep(const std::vector<HandHash>& hashes) {
    std::vector<PolicyHash> kept;
    for (const HandHash& hash : hashes) {
        kept.push_back({hash.kind, keep(hash.source)});
    }
    return kept;
}

// The initialiser already calls keep, which needs storage_ to exist. That holds because storage_
// is declared before policy_hashes_ in the class.
HandTable::HandTable(const std::vector<HandAsset>& assets,
                     const std::vector<HandHash>& policy_hashes, const std::vector<HandPage>& pages)
    : policy_hashes_(keep(policy_hashes)) {
    std::vector<std::string> asset_keys;
    for (const HandAsset& asset : assets) {
        asset_keys.push_back(asset.key);
    }
    const auto asset_layout = layout_for(asset_keys);
    asset_slots_.resize(asset_layout.slot_count);
    for (std::size_t index = 0; index < assets.size(); ++index) {
        // slot_of_key follows the order of asset_keys, which is the order of assets, so one index
        // serves both.
        asset_slots_[asset_layout.slot_of_key[index]] = {keep(assets[index].key),
                                                         keep(assets[index].stored)};
    }
    asset_displacements_ = asset_layout.displacements;

    std::vector<std::string> page_keys;
    for (const auto& page : pages) {
        page_keys.push_back(page.first);
    }
    const auto page_layout = layout_for(page_keys);
    page_slots_.resize(page_layout.slot_count);
    for (std::size_t index = 0; index < pages.size(); ++index) {
        // This deque keeps earlier lists in place while later pages are added, as storage_ does
        // for strings.
        const auto& hashes = page_hash_lists_.emplace_back(keep(pages[index].second));
        page_slots_[page_layout.slot_of_key[index]] = {keep(pages[index].first), hashes};
    }
    page_displacements_ = page_layout.displacements;

    table_ = AssetTable{{asset_layout.seed, asset_displacements_, asset_layout.slot_count},
                        asset_slots_,
                        policy_hashes_,
                        {page_layout.seed, page_displacements_, page_layout.slot_count},
                        page_slots_};
}

} // namespace zorvia::assets::testing
