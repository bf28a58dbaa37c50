#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zorvia::shell::groups {

// Whether a JPEG's frame header says its scans are arithmetic-coded. Such files are refused:
// browsers do not decode them either, and gdk-pixbuf's incremental JPEG loader spins on some of
// them for as long as anyone waited (fuzzing found a 276-byte file that held a worker for
// minutes). The markers are walked as libjpeg walks them, stray bytes between segments included,
// so the check sees the same frame header the decoder would.
bool jpeg_is_arithmetic_coded(std::span<const std::uint8_t> bytes);

inline constexpr std::string_view arithmetic_jpeg_text =
    "the image format is not supported: JPEG images with arithmetic coding are not accepted";

} // namespace zorvia::shell::groups
