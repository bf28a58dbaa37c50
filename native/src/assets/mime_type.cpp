/*
 * Picks a type by trying the content's signature first, then a table of extensions, then a fixed
 * default. The result refers to a string literal and stays valid for the whole run.
 */
#include "assets/mime_type.hpp"

#include <utility>

#include "assets/content_signature.hpp"

namespace zorvia::assets {

namespace {

constexpr std::pair<std::string_view, std::string_view> extension_types[] = {
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"bin", "application/octet-stream"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
};

// Only the part after the last dot counts, so "app.min.js" gives "js". A path without a dot is
// returned whole.
std::string_view extension_of(std::string_view path) {
    const auto dot = path.rfind('.');
    return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

} // namespace

std::string_view mime_type_for(std::string_view content, std::string_view path) {
    // SVG files are text that may open with an XML declaration or a comment, which the signature
    // check would report as XML or HTML.
    if (!path.ends_with(".svg")) {
        const auto detected = detect_content_type(content);
        // A stylesheet with a byte-order mark is detected as plain text, so that answer gives way
        // to the extension.
        if (detected && *detected != "text/plain") {
            return *detected;
        }
    }
    const std::string_view extension = extension_of(path);
    for (const auto& [known, type] : extension_types) {
        if (known == extension) {
            return type;
        }
    }
    return "text/html";
}

} // namespace zorvia::assets
