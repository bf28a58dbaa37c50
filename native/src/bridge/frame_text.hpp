#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvia::bridge {

// A page call as one text: "<key>\n<url>\n<id>\n<call JSON>". The key is hex, a serialised URL
// never holds a line feed and the id is decimal, so the page's call text, which comes last,
// cannot reach the fields before it.
struct FrameText {
    std::string_view key;
    std::string_view url;
    std::uint32_t id = 0;
    std::string_view call;
};

// nullopt when a field is missing or the id is not a decimal number below 2^32.
std::optional<FrameText> split_frame_text(std::string_view text);

} // namespace zorvia::bridge
