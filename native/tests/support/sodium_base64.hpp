#pragma once

// Base64 text as libsodium writes it: an encoder independent of the program's strict decoder,
// for tests, benchmarks and fuzz targets that need the feed's form of keys and signatures.
#include <string>
#include <string_view>

#include <sodium.h>

namespace zorvia::testing {

inline std::string sodium_base64(std::string_view bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back(); // the terminating NUL
    return text;
}

} // namespace zorvia::testing
