#pragma once

#include <optional>
#include <span>
#include <string>

namespace zorvia::assets {

// Decompresses a complete Brotli stream with 4 KiB working buffers. Empty when the bytes
// are not exactly one valid stream (corrupt, truncated, or followed by stray bytes).
std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed);

} // namespace zorvia::assets
