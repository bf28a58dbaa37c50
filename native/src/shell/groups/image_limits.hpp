#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace zorvia::shell::groups {

// Pages hold images to show as window, menu and tray icons, where a few hundred pixels on a side
// is already large. The limits are far above that and still keep one call's memory bounded:
// 32 Mi pixels are 128 MiB of RGBA, and a decode briefly holds the decoder's buffer beside ours.
// No side may pass 16384, the largest texture most GPUs take, since a wider image cannot be shown.
inline constexpr std::uint32_t max_image_side = 16384;
inline constexpr std::uint64_t max_image_pixels = std::uint64_t{32} * 1024 * 1024;

// The most bytes of an image file read or decoded: the pixels of the largest image uncompressed,
// plus room for headers and the extra sizes an icon file carries.
inline constexpr std::size_t max_image_file_bytes =
    static_cast<std::size_t>(max_image_pixels * 4) + std::size_t{4} * 1024 * 1024;

// The most pixels `rgba` answers with. Every byte becomes a JSON number of its own (16 bytes in
// the answer's tree, up to 4 in its text), so 1 Mi pixels (1024 × 1024) already make an answer
// of some 64 MiB while it is built; any icon fits.
inline constexpr std::uint64_t max_rgba_answer_pixels = std::uint64_t{1024} * 1024;

// Refuses a size past the limits with the text the page sees; the size is the one a file or a
// page claims, checked before any pixel is allocated.
std::expected<void, std::string> check_image_size(std::uint64_t width, std::uint64_t height);

} // namespace zorvia::shell::groups
