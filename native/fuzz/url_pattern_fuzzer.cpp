// Arbitrary bytes as a constructor string and as a pathname pattern, then matched against a
// URL made of the same bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "web/url_pattern.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string url = "https://a.example/" + std::string(input);
    if (auto pattern = zorvia::web::UrlPattern::compile(input, "https://base.example/")) {
        (void)pattern->exec(url);
        (void)pattern->test(input);
    }
    zorvia::web::UrlPatternInit init;
    init.pathname = std::string(input);
    init.hostname = std::string(input);
    if (auto pattern = zorvia::web::UrlPattern::compile(init, {.ignore_case = size % 2 == 0})) {
        (void)pattern->exec(url);
    }
    return 0;
}
