/*
 * Cuts a message at its first three newlines into key, URL, id and call text, all but the id being
 * views into the caller's text. Later newlines stay in the call.
 */
#include "bridge/frame_text.hpp"

#include <charconv>

namespace zorvia::bridge {

std::optional<FrameText> split_frame_text(std::string_view text) {
    const auto key_end = text.find('\n');
    // A search from the end finds nothing, so one missing newline carries through to the single
    // check on `id_end`.
    const auto url_end =
        text.find('\n', key_end == std::string_view::npos ? text.size() : key_end + 1);
    const auto id_end =
        text.find('\n', url_end == std::string_view::npos ? text.size() : url_end + 1);
    if (id_end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view id_text = text.substr(url_end + 1, id_end - url_end - 1);
    std::uint32_t id = 0;
    const auto [end, error] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
    // "7" is accepted; an empty id, "7x" or an overflowing number is not.
    if (id_text.empty() || error != std::errc() || end != id_text.data() + id_text.size()) {
        return std::nullopt;
    }
    return FrameText{.key = text.substr(0, key_end),
                     .url = text.substr(key_end + 1, url_end - key_end - 1),
                     .id = id,
                     .call = text.substr(id_end + 1)};
}

} // namespace zorvia::bridge
