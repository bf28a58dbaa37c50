/*
 * Guesses a content type from leading bytes by running tests in a fixed order: the binary
 * signature table, the WebP container, then markup after an optional byte-order mark. The first
 * match wins, and the returned views refer to string literals, so they outlive the content.
 */
#include "assets/content_signature.hpp"

#include <array>

namespace zorvia::assets {

namespace {

struct Signature {
    // The length must include NUL bytes, hence the sv literals in the table. Built from a plain C
    // string, the icon magic would stop at its first byte and become an empty prefix, which
    // matches everything.
    std::string_view magic;
    std::string_view type;
};

using namespace std::string_view_literals;

// Binary magic numbers, checked before any text rule.
constexpr std::array binary_signatures{
    Signature{"\x89PNG\r\n\x1A\n"sv, "image/png"sv},
    Signature{"\xFF\xD8\xFF"sv, "image/jpeg"sv},
    Signature{"GIF87a"sv, "image/gif"sv},
    Signature{"GIF89a"sv, "image/gif"sv},
    Signature{"BM"sv, "image/bmp"sv},
    Signature{"\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"sv},
    Signature{"wOFF"sv, "font/woff"sv},
    Signature{"wOF2"sv, "font/woff2"sv},
    Signature{"\x00\x01\x00\x00"sv, "font/ttf"sv},
    Signature{"OTTO"sv, "font/otf"sv},
    Signature{"ttcf"sv, "font/collection"sv},
    Signature{"\x00\x61sm"sv, "application/wasm"sv},
    Signature{"%PDF-"sv, "application/pdf"sv},
    Signature{"PK\x03\x04"sv, "application/zip"sv},
    Signature{"PK\x05\x06"sv, "application/zip"sv},
    Signature{"\x1F\x8B\x08"sv, "application/gzip"sv},
};

// Tags that start an HTML document; each must be followed by a space or ">".
constexpr std::array html_openings{
    "<!DOCTYPE HTML"sv,
    "<HTML"sv,
    "<HEAD"sv,
    "<SCRIPT"sv,
    "<IFRAME"sv,
    "<H1"sv,
    "<DIV"sv,
    "<FONT"sv,
    "<TABLE"sv,
    "<A"sv,
    "<STYLE"sv,
    "<TITLE"sv,
    "<B"sv,
    "<BODY"sv,
    "<BR"sv,
    "<P"sv,
    "<!--"sv,
};

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

char ascii_upper(char byte) {
    return (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 'a' + 'A') : byte;
}

// Only the text is folded to upper case, so the prefix must already be upper case.
bool starts_with_ignoring_case(std::string_view text, std::string_view upper_prefix) {
    if (text.size() < upper_prefix.size()) {
        return false;
    }
    for (std::size_t index = 0; index < upper_prefix.size(); ++index) {
        if (ascii_upper(text[index]) != upper_prefix[index]) {
            return false;
        }
    }
    return true;
}

bool is_tag_end(char byte) {
    return byte == ' ' || byte == '>';
}

// Leading whitespace is skipped before the tags are tried. Whitespace alone is no markup.
std::optional<std::string_view> detect_markup(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n\r\f");
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    text.remove_prefix(first);
    for (const std::string_view opening : html_openings) {
        // The byte after the tag has to exist and end the name. For "<body>", the entry "<B"
        // matches as a prefix but is followed by "o", so the loop goes on until "<BODY" is
        // followed by ">".
        if (starts_with_ignoring_case(text, opening) && text.size() > opening.size() &&
            is_tag_end(text[opening.size()])) {
            return "text/html";
        }
    }
    // Unlike the HTML tags, this prefix is matched with exact case and needs no byte after it.
    if (text.starts_with("<?xml")) {
        return "text/xml";
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string_view> detect_content_type(std::string_view content) {
    for (const Signature& signature : binary_signatures) {
        if (content.starts_with(signature.magic)) {
            return signature.type;
        }
    }
    // A RIFF container: four bytes of length, then the form type.
    if (content.starts_with("RIFF") && content.size() >= 12 && content.substr(8, 4) == "WEBP") {
        return "image/webp";
    }
    const bool has_bom = content.starts_with(utf8_bom);
    // The mark is not among the skipped whitespace bytes, so left in place it would hide a tag
    // behind it.
    if (has_bom) {
        content.remove_prefix(utf8_bom.size());
    }
    if (const auto markup = detect_markup(content)) {
        return markup;
    }
    if (has_bom) {
        return "text/plain";
    }
    return std::nullopt;
}

} // namespace zorvia::assets
