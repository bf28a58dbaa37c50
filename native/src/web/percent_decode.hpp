#pragma once

#include <string>
#include <string_view>

namespace zorvia::web {

// Decodes "%XX" escapes to bytes; a "%" not followed by two hex digits and "+" stay as they
// are. Byte sequences that are not valid UTF-8 afterwards become U+FFFD, one per maximal
// subpart, as the WHATWG Encoding standard's UTF-8 decoder does.
std::string percent_decode_path(std::string_view path);

// The percent-decoding step alone: the raw bytes, which need not be valid UTF-8.
std::string percent_decode_bytes(std::string_view input);

// Replaces every maximal invalid subpart of the bytes with U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

} // namespace zorvia::web
