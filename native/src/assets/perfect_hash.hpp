#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zorvia::assets {

// The finaliser of MurmurHash3: spreads every input bit over the whole word.
constexpr std::uint64_t mix64(std::uint64_t value) {
    value ^= value >> 33U;
    value *= 0xFF51AFD7ED558CCDULL;
    value ^= value >> 33U;
    value *= 0xC4CEB9FE1A85EC53ULL;
    value ^= value >> 33U;
    return value;
}

// Seeded hash of a key. The build-time generator and the run-time lookup share this
// definition, so a table stays valid only as long as both are built from the same header.
constexpr std::uint64_t key_hash(std::string_view key, std::uint64_t seed) {
    std::uint64_t hash = mix64(seed ^ (key.size() * 0x9E3779B97F4A7C15ULL));
    for (const char byte : key) {
        hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001B3ULL;
    }
    return mix64(hash);
}

// Hash-and-displace: the key's hash picks a bucket; the bucket's displacement, chosen at
// build time, sends every key of the bucket to its own slot.
struct PerfectHashIndex {
    std::uint64_t seed = 0;
    std::span<const std::uint32_t> displacements;
    std::uint32_t slot_count = 0;
};

constexpr std::size_t bucket_of(std::uint64_t hash, std::size_t bucket_count) {
    return static_cast<std::size_t>(hash % bucket_count);
}

constexpr std::uint32_t slot_of(std::uint64_t hash, std::uint32_t displacement,
                                std::uint32_t slot_count) {
    const std::uint64_t rotated = (hash >> 32U) | (hash << 32U);
    return static_cast<std::uint32_t>(
        mix64(rotated ^ ((displacement + 1ULL) * 0x9E3779B97F4A7C15ULL)) % slot_count);
}

// The only slot where the key can be stored; the caller compares the key kept there.
// Empty for an empty table.
constexpr std::optional<std::uint32_t> perfect_hash_slot(const PerfectHashIndex& index,
                                                         std::string_view key) {
    if (index.slot_count == 0 || index.displacements.empty()) {
        return std::nullopt;
    }
    const std::uint64_t hash = key_hash(key, index.seed);
    const std::uint32_t displacement =
        index.displacements[bucket_of(hash, index.displacements.size())];
    return slot_of(hash, displacement, index.slot_count);
}

} // namespace zorvia::assets
