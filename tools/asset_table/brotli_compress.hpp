#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zorvia::tools {

// Brotli at the highest quality: compression runs once per build, decompression per request.
std::expected<std::string, std::string> brotli_compress(std::string_view content);

} // namespace zorvia::tools
