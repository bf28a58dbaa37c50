// Arbitrary bytes as a URL, alone and against a base; the serialisation must parse back to
// itself, as the URL standard promises.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "web/percent_decode.hpp"
#include "web/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)zorvia::web::percent_decode_path(input);
    static const auto base = zorvia::web::Url::parse("https://user:pw@a.example:8080/p/q?x#y");
    for (const auto* against : {static_cast<const zorvia::web::Url*>(nullptr), &*base}) {
        const auto url = zorvia::web::Url::parse(input, against);
        if (!url) {
            continue;
        }
        const std::string href = url->href();
        const auto again = zorvia::web::Url::parse(href);
        if (!again || again->href() != href) {
            std::abort();
        }
        (void)url->origin();
        (void)url->search_params();
        auto copy = *url;
        copy.set_host(input);
        copy.set_pathname(input);
        copy.set_search(input);
    }
    return 0;
}
