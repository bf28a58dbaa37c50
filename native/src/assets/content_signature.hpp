#pragma once

#include <optional>
#include <string_view>

namespace zorvia::assets {

// Recognises a file type by its first bytes: common images, fonts, WebAssembly, PDF, zip,
// gzip, and HTML or XML text. Text with a UTF-8 byte-order mark that is neither is
// "text/plain". Empty when nothing matches.
std::optional<std::string_view> detect_content_type(std::string_view content);

} // namespace zorvia::assets
