/*
 * Splits minisign text into lines and decodes single base64 lines for the key and signature
 * readers.
 */
#include "services/updater/minisign_text.hpp"

#include "core/base64.hpp"

namespace zorvia::services::updater {

// The views point into the caller's text, which must outlive them. "a\r\n\nb" gives "a", "" and
// "b"; a last line without a line feed keeps its carriage return.
std::vector<std::string_view> minisign_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        if (feed == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        std::string_view line = text.substr(0, feed);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text.remove_prefix(feed + 1);
    }
    return lines;
}

std::optional<std::vector<unsigned char>> decode_minisign_line(std::string_view line) {
    const auto decoded = core::decode_base64(line);
    if (!decoded) {
        return std::nullopt;
    }
    return std::vector<unsigned char>(decoded->begin(), decoded->end());
}

} // namespace zorvia::services::updater
