#include "asset_table/brotli_compress.hpp"

#include <algorithm>

#include <brotli/encode.h>

namespace zorvia::tools {

std::expected<std::string, std::string> brotli_compress(std::string_view content) {
    // The bound is zero when the input is too large to bound; the empty stream needs a byte.
    std::size_t size = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(content.size()), 16);
    std::string compressed(size, '\0');
    const bool ok =
        BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                              content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                              &size, reinterpret_cast<std::uint8_t*>(compressed.data()));
    if (!ok) {
        return std::unexpected(std::string("Brotli compression failed"));
    }
    compressed.resize(size);
    return compressed;
}

} // namespace zorvia::tools
