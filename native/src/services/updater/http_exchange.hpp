#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvia::services::updater {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// ASCII letters in lower case; header names and environment variable names need no more.
inline std::string ascii_lowercase(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lowered;
}

// Header names compare without regard to case.
inline bool same_header_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// One updater request: a GET with the caller's headers, under the updater's request rules.
struct HttpRequest {
    std::string url{}; // absolute
    HeaderList headers{};
    std::optional<std::chrono::milliseconds> timeout{}; // the whole request, redirects included
    std::optional<std::string> proxy{};                 // the page's, for every scheme
    std::string user_agent{};
};

// What the final answer (after redirects) said before its body.
struct HttpResponseHead {
    long status = 0;
    std::string url; // where the answer came from
    HeaderList headers;
    std::optional<std::uint64_t> content_length; // when the server gave a usable one
};

struct HttpResponse {
    HttpResponseHead head;
    std::string body; // empty when the body went to a body handler instead
};

} // namespace zorvia::services::updater
