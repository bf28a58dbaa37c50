/*
 * Places a set of distinct keys into a slightly larger slot array so that no two share a slot.
 * Each seed attempt hashes the keys into small buckets, then searches for one displacement per
 * bucket that sends its members to free slots. If a bucket cannot be placed, the whole attempt is
 * dropped and the next seed starts afresh. Hashing and slot choice use the functions in
 * assets/perfect_hash.hpp, which the lookup must share for the layout to hold.
 */
#include "asset_table/perfect_hash_builder.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>

#include "assets/perfect_hash.hpp"

namespace zorvia::tools {

namespace {

constexpr std::uint64_t first_seed = 0x5A0E'71A5'A55E'7500ULL;
constexpr int seed_attempts = 64;
constexpr std::uint32_t displacement_attempts = 1U << 16U;

struct Sizes {
    std::uint32_t slots;
    std::size_t buckets;
};

// About 0.8 keys per slot and two keys per bucket: most buckets then place at once.
Sizes sizes_for(std::size_t key_count) {
    // Both divisions round up: 10 keys give 10 + 3 = 13 slots and 5 buckets, and a single key
    // gives 2 slots and 1 bucket.
    return {static_cast<std::uint32_t>(key_count + (key_count + 3) / 4),
            std::max<std::size_t>(1, (key_count + 1) / 2)};
}

std::optional<PerfectHashLayout> try_seed(std::span<const std::string> keys, std::uint64_t seed) {
    const Sizes sizes = sizes_for(keys.size());
    std::vector<std::uint64_t> hashes(keys.size());
    std::vector<std::vector<std::size_t>> buckets(sizes.buckets);
    for (std::size_t key = 0; key < keys.size(); ++key) {
        hashes[key] = assets::key_hash(keys[key], seed);
        buckets[assets::bucket_of(hashes[key], sizes.buckets)].push_back(key);
    }
    std::vector<std::size_t> order(sizes.buckets);
    std::iota(order.begin(), order.end(), 0);
    // Larger buckets go first, while most slots are still free. The stable sort keeps equal sizes
    // in index order, which keeps the layout deterministic.
    std::ranges::stable_sort(order, std::greater<>{},
                             [&buckets](std::size_t bucket) { return buckets[bucket].size(); });

    PerfectHashLayout layout{seed, std::vector<std::uint32_t>(sizes.buckets, 0), sizes.slots,
                             std::vector<std::uint32_t>(keys.size(), 0)};
    std::vector<bool> taken(sizes.slots, false);
    std::vector<std::uint32_t> slots;
    for (const std::size_t bucket : order) {
        const auto& members = buckets[bucket];
        if (members.empty()) {
            break; // sorted by size: the rest are empty too
        }
        bool placed = false;
        for (std::uint32_t displacement = 0; !placed && displacement < displacement_attempts;
             ++displacement) {
            slots.clear();
            // Slots are gathered in member order and marked taken only once the whole bucket fits,
            // so a failed displacement leaves nothing to undo. The second test catches two members
            // of this bucket landing on the same slot.
            placed = std::ranges::all_of(members, [&](std::size_t key) {
                const std::uint32_t slot = assets::slot_of(hashes[key], displacement, sizes.slots);
                if (taken[slot] || std::ranges::find(slots, slot) != slots.end()) {
                    return false;
                }
                slots.push_back(slot);
                return true;
            });
            if (placed) {
                layout.displacements[bucket] = displacement;
                for (std::size_t member = 0; member < members.size(); ++member) {
                    taken[slots[member]] = true;
                    layout.slot_of_key[members[member]] = slots[member];
                }
            }
        }
        if (!placed) {
            return std::nullopt;
        }
    }
    return layout;
}

} // namespace

std::expected<PerfectHashLayout, std::string>
build_perfect_hash(std::span<const std::string> keys) {
    if (keys.empty()) {
        return PerfectHashLayout{};
    }
    // Equal keys hash alike under every seed, so without this check they would use up all 64
    // attempts before failing.
    const std::set<std::string_view> distinct(keys.begin(), keys.end());
    if (distinct.size() != keys.size()) {
        return std::unexpected(std::string("perfect hash: duplicate keys"));
    }
    for (int attempt = 0; attempt < seed_attempts; ++attempt) {
        if (auto layout = try_seed(keys, first_seed + static_cast<std::uint64_t>(attempt))) {
            return std::move(*layout);
        }
    }
    return std::unexpected(std::string("perfect hash: no placement found"));
}

} // namespace zorvia::tools
