#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "assets/perfect_hash.hpp"

namespace zorvia::assets {

// Generated tables hold raw bytes: large string literals hit compiler limits and cannot
// carry arbitrary bytes portably.
using Bytes = std::span<const unsigned char>;

inline std::string_view as_text(Bytes bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

enum class HashKind : std::uint8_t { script, style };

// A policy source expression such as "'sha256-…'" and the directive it belongs to.
struct PolicyHash {
    HashKind kind = HashKind::script;
    Bytes source;
};

// One slot of the asset table; a slot with an empty key is vacant.
struct StoredAsset {
    Bytes key;
    Bytes compressed;
};

// One slot of the page hash table: a page key and the hashes of its inline elements.
struct PageHashes {
    Bytes key;
    std::span<const PolicyHash> hashes;
};

// Read-only view of a generated asset table. Lookups hash the key once and compare it
// with the one candidate slot, so their cost does not grow with the table.
struct AssetTable {
    PerfectHashIndex asset_index;
    std::span<const StoredAsset> asset_slots;
    std::span<const PolicyHash> policy_hashes;
    PerfectHashIndex page_index;
    std::span<const PageHashes> page_slots;

    // The Brotli bytes stored under the key, if the key is in the table.
    std::optional<Bytes> find_compressed(std::string_view key) const;

    // The inline-element hashes of an HTML page; empty when the key is no page of the table.
    std::span<const PolicyHash> page_hashes(std::string_view key) const;
};

} // namespace zorvia::assets
