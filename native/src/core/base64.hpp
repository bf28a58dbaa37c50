#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zorvia::core {

// Strict RFC 4648 base64 with the standard alphabet: "=" padding is required where a group is
// short and allowed nowhere else, and the unused low bits of the last symbol must be zero, so
// every byte string has exactly one accepted text. No white space is skipped. The refusals are
// the texts a page sees:
//   "Invalid symbol {byte}, offset {position}."       a byte outside the alphabet, or "=" where
//                                                      padding cannot be
//   "Invalid input length: {length}"                   one symbol left over, which holds no byte
//   "Invalid last symbol {byte}, offset {position}."   unused bits set
//   "Invalid padding"                                  padding missing or short
// Bytes are given in decimal and positions count from zero.
std::expected<std::string, std::string> decode_base64(std::string_view text);

} // namespace zorvia::core
