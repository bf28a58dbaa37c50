#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zorvia::shell::groups {

// The image formats pages may hand in. Others are refused before any decoder sees them: some
// installed loaders trust their headers (fuzzing made the BMP loader ask for 2.4 GB from a
// 377-byte file), and icons need nothing more than these.
enum class ImageFormat { Png, Jpeg, Gif, Ico };

// The format the leading bytes announce, if it is one of those.
std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> bytes);

// The refusal text for data of any other format.
inline constexpr std::string_view unsupported_image_format_text =
    "the image format is not supported: PNG, JPEG, GIF and ICO images are accepted";

} // namespace zorvia::shell::groups
