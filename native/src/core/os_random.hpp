#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace zorvia::core {

// Bytes from the operating system's entropy source (getrandom), never from a seeded PRNG:
// nonces and resource ids must not be guessable by pages.
std::expected<void, std::string> fill_random(std::span<std::byte> out);

std::expected<std::uint64_t, std::string> random_u64();
std::expected<std::uint32_t, std::string> random_u32();

} // namespace zorvia::core
