// Arbitrary text as the URL of an app-private scheme request (text starting with "/" as a path
// on the app's origin), answered from the program's own embedded table with the program's own
// serving settings. Every answer must be one of the table's files exactly as it is served when
// asked for by its own key (pages with their content-security-policy header), or the not-found
// answer: nothing else, and nothing from outside the table. Only the type may differ, as it
// follows the path asked for and not the file a fallback found.
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/asset_serving.hpp"
#include "assets/embedded_table.hpp"
#include "config/app_config.hpp"

namespace {

using zorvia::shell::SchemeResponse;

// One nonce for every answer, so that a page served twice is served the same.
std::expected<std::uint64_t, std::string> fixed_nonce() {
    return 0x0123456789abcdefULL;
}

// The headers but the type, in their order.
std::vector<std::pair<std::string, std::string>> without_type(const SchemeResponse& response) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& header : response.headers) {
        if (header.first != "Content-Type") {
            headers.push_back(header);
        }
    }
    return headers;
}

bool same_file(const SchemeResponse& a, const SchemeResponse& b) {
    return a.status == b.status && a.body == b.body && without_type(a) == without_type(b);
}

const std::string* header(const SchemeResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

// Every byte but letters, digits and "/" percent-encoded, so that the key is asked for as it is.
std::string url_for_key(std::string_view origin, std::string_view key) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    std::string url(origin);
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '/') {
            url += c;
        } else {
            url += '%';
            url += hex[byte >> 4U];
            url += hex[byte & 0xFU];
        }
    }
    return url;
}

struct Server {
    zorvia::assets::ServeContext serving;
    std::vector<SchemeResponse> files;

    Server() {
        auto config = zorvia::config::make_app_config();
        if (!config) {
            std::abort();
        }
        zorvia::app::GeneratedContext context{.config = std::move(*config)};
        serving = zorvia::app::make_serve_context(context);
        serving.nonce_source = &fixed_nonce;
        for (const auto& slot : zorvia::assets::embedded_asset_table().asset_slots) {
            const std::string_view key = zorvia::assets::as_text(slot.key);
            if (key.empty()) {
                continue;
            }
            SchemeResponse file =
                zorvia::app::serve_embedded_asset(serving, url_for_key(serving.origin, key));
            // Each file of the table is served, and each page with its policy.
            if (file.status != 200 ||
                (key.ends_with(".html") && header(file, "Content-Security-Policy") == nullptr)) {
                std::abort();
            }
            files.push_back(std::move(file));
        }
        if (files.empty()) {
            std::abort();
        }
    }

    [[nodiscard]] bool is_file(const SchemeResponse& response) const {
        for (const SchemeResponse& file : files) {
            if (same_file(file, response)) {
                return true;
            }
        }
        return false;
    }

    [[nodiscard]] bool is_not_found(const SchemeResponse& response) const {
        const std::vector<std::pair<std::string, std::string>> headers{
            {"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", serving.origin}};
        return response.status == 500 && response.headers == headers &&
               response.body.starts_with("asset not found: ");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Server server;
    std::string url(reinterpret_cast<const char*>(data), size);
    if (url.starts_with('/')) {
        url.insert(0, server.serving.origin);
    }
    const SchemeResponse response = zorvia::app::serve_embedded_asset(server.serving, url);
    const std::string* type = header(response, "Content-Type");
    if (type == nullptr || type->empty() ||
        without_type(response).size() + 1 != response.headers.size() ||
        (!server.is_file(response) && !server.is_not_found(response))) {
        std::abort();
    }
    return 0;
}
