/*
 * Decodes base64 in its standard alphabet and accepts just one spelling for any given bytes:
 * padding must be complete and the unused bits of the last symbol zero. The text is checked as a
 * whole first, symbols, then padding, then length, then leftover bits, so the decoding loop at the
 * end cannot fail. Empty text gives empty bytes.
 */
#include "core/base64.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zorvia::core {
namespace {

constexpr std::int8_t not_a_symbol = -1;

// Filled at compile time: one entry for each byte value, 0 to 63 for the alphabet and -1 for the
// rest, including "=".
constexpr std::array<std::int8_t, 256> symbol_values = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(not_a_symbol);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t value = 0; value < alphabet.size(); ++value) {
        values[static_cast<unsigned char>(alphabet[value])] = static_cast<std::int8_t>(value);
    }
    return values;
}();

int symbol_value(char symbol) {
    // char may be signed, and without the cast a byte above 0x7F would become a negative index.
    return symbol_values[static_cast<unsigned char>(symbol)];
}

std::string invalid_symbol(char symbol, std::size_t position) {
    // The symbol is given as its decimal byte value: "-" at position 2 reads "Invalid symbol 45,
    // offset 2.".
    return "Invalid symbol " + std::to_string(static_cast<unsigned char>(symbol)) + ", offset " +
           std::to_string(position) + ".";
}

// The "=" run that ends the text must start in the third or fourth place of a group and stay
// inside it; a "=" anywhere else is a symbol like any other outside the alphabet.
std::expected<void, std::string> check_padding_places(std::string_view text,
                                                      std::size_t padding_start) {
    // In "AA=A" the run starts at 2 but an "A" follows, so the error names offset 2.
    for (std::size_t position = padding_start; position < text.size(); ++position) {
        if (text[position] != '=') {
            // Data after "=": that "=" was not padding.
            return std::unexpected(invalid_symbol('=', padding_start));
        }
    }
    // In "AAAA=" the "=" is at 4, and 4 % 4 is 0, so it is refused. In "AA===" places 2 and 3 pass
    // and the one at 4 fails.
    for (std::size_t position = padding_start; position < text.size(); ++position) {
        if (position % 4 < 2) {
            return std::unexpected(invalid_symbol('=', position));
        }
    }
    return {};
}

} // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
    std::size_t symbol_count = 0;
    while (symbol_count < text.size() && text[symbol_count] != '=') {
        if (symbol_value(text[symbol_count]) == not_a_symbol) {
            return std::unexpected(invalid_symbol(text[symbol_count], symbol_count));
        }
        ++symbol_count;
    }
    if (auto placed = check_padding_places(text, symbol_count); !placed) {
        return std::unexpected(std::move(placed.error()));
    }
    const std::size_t last_group_symbols = symbol_count % 4;
    // One symbol left over holds six bits, too few for a byte: "AAAAA" fails here with length 5.
    if (last_group_symbols == 1) {
        return std::unexpected("Invalid input length: " + std::to_string(text.size()));
    }
    // The padding is known to be well placed by now, so a length that is no multiple of 4 means
    // some of it is missing, as in "AA" or "AA=".
    if (text.size() % 4 != 0) {
        return std::unexpected(std::string("Invalid padding"));
    }
    if (last_group_symbols != 0) {
        // Two symbols carry one byte and leave four bits over, three carry two and leave two.
        const int unused_bits_mask = last_group_symbols == 2 ? 0x0F : 0x03;
        const std::size_t last = symbol_count - 1;
        // "QQ==" passes, as Q is 16 and 16 & 0x0F is 0. "QR==" would decode to the same byte, but
        // R is 17 and leaves 1, so it is refused at offset 1.
        if ((symbol_value(text[last]) & unused_bits_mask) != 0) {
            return std::unexpected("Invalid last symbol " +
                                   std::to_string(static_cast<unsigned char>(text[last])) +
                                   ", offset " + std::to_string(last) + ".");
        }
    }

    std::string bytes;
    // The extra 2 covers the most a partial last group can yield.
    bytes.reserve(symbol_count / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (std::size_t position = 0; position < symbol_count; ++position) {
        bits = (bits << 6U) | static_cast<std::uint32_t>(symbol_value(text[position]));
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes.push_back(static_cast<char>((bits >> static_cast<unsigned>(bit_count)) & 0xFFU));
        }
    }
    return bytes;
}

} // namespace zorvia::core
