#pragma once

#include <cstddef>
#include <string_view>

namespace zorvia::core {

// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing above
// U+10FFFF.

// Length of the well-formed sequence at `at`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// Length of the longest well-formed prefix of `text`: text.size() when all of it is well formed,
// else the offset of the first ill-formed sequence. Plain ASCII goes eight bytes at a time.
std::size_t utf8_well_formed_prefix(std::string_view text);

// Number of bytes at `at` that one U+FFFD stands for when the sequence there is ill-formed: the
// longest prefix that could still begin a well-formed sequence, or the single byte when none
// could (Unicode's "maximal subpart" practice, which is also how nlohmann-json replaces). For a
// well-formed sequence it is the sequence's length.
std::size_t utf8_maximal_subpart_length(std::string_view text, std::size_t at);

} // namespace zorvia::core
