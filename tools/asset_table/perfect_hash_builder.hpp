#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace zorvia::tools {

// A collision-free placement of a key set for the lookup in assets/perfect_hash.hpp.
struct PerfectHashLayout {
    std::uint64_t seed = 0;
    std::vector<std::uint32_t> displacements;
    std::uint32_t slot_count = 0;
    std::vector<std::uint32_t> slot_of_key; // the slot of each key, in input order
};

// Deterministic: the same keys always give the same layout. Fails on duplicate keys.
std::expected<PerfectHashLayout, std::string> build_perfect_hash(std::span<const std::string> keys);

} // namespace zorvia::tools
