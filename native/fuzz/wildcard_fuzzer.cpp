// The first half of the bytes as a wildcard pattern, the second half as the text.
#include <cstdint>
#include <string_view>

#include "web/wildcard.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string_view pattern = bytes.substr(0, size / 2);
    const std::string_view text = bytes.substr(size / 2);
    if (auto compiled = zorvia::web::WildcardPattern::compile(pattern)) {
        (void)compiled->matches(text);
        (void)compiled->matches(pattern);
    }
    return 0;
}
