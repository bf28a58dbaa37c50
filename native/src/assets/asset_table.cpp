/*
 * Answers lookups in the generated tables. Both lookups go through find_slot, which hashes the key
 * to one candidate slot and then compares the stored key, and both return views into the table's
 * bytes without copying them.
 */
#include "assets/asset_table.hpp"

namespace zorvia::assets {

namespace {

template <typename Slot>
const Slot* find_slot(const PerfectHashIndex& index, std::span<const Slot> slots,
                      std::string_view key) {
    const auto slot = perfect_hash_slot(index, key);
    // The slot count and the slot span are separate fields, so the index is checked against the
    // span before use.
    if (!slot || *slot >= slots.size()) {
        return nullptr;
    }
    // The hash also yields a slot for a key that was never stored; only the comparison below tells
    // the two apart.
    const Slot& candidate = slots[*slot];
    // Keys always start with "/", so a vacant slot's empty key never matches.
    if (candidate.key.empty() || as_text(candidate.key) != key) {
        return nullptr;
    }
    return &candidate;
}

} // namespace

std::optional<Bytes> AssetTable::find_compressed(std::string_view key) const {
    const StoredAsset* stored = find_slot(asset_index, asset_slots, key);
    if (stored == nullptr) {
        return std::nullopt;
    }
    return stored->compressed;
}

std::span<const PolicyHash> AssetTable::page_hashes(std::string_view key) const {
    const PageHashes* page = find_slot(page_index, page_slots, key);
    if (page == nullptr) {
        return {};
    }
    return page->hashes;
}

} // namespace zorvia::assets
