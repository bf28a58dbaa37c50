/*
 * Turns the host text of a URL into a kind and a canonical string, or an error message. Bracketed
 * input goes to the IPv6 parser first, then opaque hosts branch off; what is left is
 * percent-decoded, lower-cased or run through IDNA, and checked for forbidden characters. The
 * cleaned domain goes to the IPv4 parser if its last label looks numeric. Both address parsers
 * build a numeric value and print it afresh, so different spellings of one address give the same
 * text.
 */
#include "web/host.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "web/idna.hpp"
#include "web/percent_decode.hpp"
#include "web/percent_encode.hpp"
#include "web/unicode.hpp"

namespace zorvia::web {

namespace {

constexpr std::string_view invalid_ipv6 = "invalid IPv6 address";
constexpr std::string_view invalid_ipv4 = "invalid IPv4 address";

bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Returns at least one part, even for empty input, so callers may use back(). A trailing dot
// yields a final empty part: "1.2." gives "1", "2" and "".
std::vector<std::string_view> split_on_dots(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

struct Ipv4Number {
    std::uint64_t value = 0; // saturates well above 2^32, which is enough to reject it
    bool non_decimal = false;
};

// The prefix picks the radix: "0x10" is 16, "010" is 8, and a lone "0" stays decimal. A bare "0x"
// counts as zero, while an empty part or a digit outside the radix, as in "08", gives nullopt.
std::optional<Ipv4Number> parse_ipv4_number(std::string_view input) {
    if (input.empty()) {
        return std::nullopt;
    }
    Ipv4Number number;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        number.non_decimal = true;
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        number.non_decimal = true;
        input.remove_prefix(1);
        radix = 8;
    }
    if (input.empty()) {
        return number;
    }
    // Clamping after each digit keeps the next multiplication, by 16 at most, far from 64-bit
    // overflow however long the input is.
    constexpr std::uint64_t saturation = std::uint64_t{1} << 40U;
    for (const char c : input) {
        const int digit = hex_digit_value(static_cast<unsigned char>(c));
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) {
            return std::nullopt;
        }
        number.value = number.value * radix + static_cast<unsigned>(digit);
        if (number.value > saturation) {
            number.value = saturation;
        }
    }
    return number;
}

// Decides whether a domain must be an IPv4 address. One trailing dot is ignored, so "1.2.3.4."
// still counts, and a lone "." does not.
bool ends_in_a_number(std::string_view input) {
    if (!input.empty() && input.back() == '.') {
        input.remove_suffix(1);
        if (input.empty()) {
            return false;
        }
    }
    const std::size_t dot = input.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
        return true;
    }
    return parse_ipv4_number(last).has_value();
}

std::expected<Host, std::string> parse_ipv4(std::string_view input) {
    auto parts = split_on_dots(input);
    // One trailing dot is allowed. An empty part elsewhere, as in "1..2", stays in the list and
    // makes parse_ipv4_number fail.
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return std::unexpected(std::string(invalid_ipv4));
    }
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) {
            return std::unexpected(std::string(invalid_ipv4));
        }
        numbers.push_back(number->value);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return std::unexpected(std::string(invalid_ipv4));
        }
    }
    // The last number fills all the bytes that the earlier ones leave over. With one part the
    // limit is 2^32, with two 2^24, with four 2^8. The part count is between 1 and 4 here, so the
    // shift stays in range.
    const std::uint64_t limit = std::uint64_t{1} << (8U * (5U - numbers.size()));
    if (numbers.back() >= limit) {
        return std::unexpected(std::string(invalid_ipv4));
    }
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8U * (3U - i));
    }
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        text += std::to_string((address >> static_cast<unsigned>(shift)) & 0xFFU);
        if (shift != 0) {
            text.push_back('.');
        }
    }
    return Host{HostKind::ipv4, std::move(text)};
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The longest run of two or more zero pieces is compressed, the first one on a tie.
    std::optional<std::size_t> compress;
    // Starting at 1 leaves a single zero piece uncompressed, and the strict comparison below keeps
    // the earlier of two equal runs.
    std::size_t longest = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0) {
            ++end;
        }
        if (end - i > longest) {
            longest = end - i;
            compress = i;
        }
        i = end;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) {
            continue;
        }
        ignore_zero = false;
        if (compress == i) {
            // A piece before the run has already written one colon, so one more completes the
            // "::"; at index 0 there is none and both are written. The rest of the run is then
            // skipped through ignore_zero.
            out += (i == 0) ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string piece;
        std::uint16_t value = address[i];
        // The loop body runs at least once, so a zero piece is written as "0"; leading zeros are
        // never produced.
        do {
            piece.insert(piece.begin(), hex[value & 0x0FU]);
            value = static_cast<std::uint16_t>(value >> 4U);
        } while (value != 0);
        out += piece;
        if (i != 7) {
            out.push_back(':');
        }
    }
    out.push_back(']');
    return out;
}

// Fills eight 16-bit pieces from left to right and remembers in compress where "::" stood. The gap
// is opened at the end, once the number of pieces after it is known. The caller has already
// removed the brackets.
std::expected<Host, std::string> parse_ipv6(std::u32string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // Reading past the end returns a value outside the Unicode range, so lookahead needs no bounds
    // checks and cannot match a real character.
    const auto at = [&](std::size_t i) -> char32_t {
        return i < input.size() ? input[i] : 0xFFFFFFFF;
    };
    const auto fail = [] { return std::unexpected(std::string(invalid_ipv6)); };
    constexpr char32_t eof = 0xFFFFFFFF;

    // A leading colon is valid just as half of "::". The piece index moves to 1, because the run
    // stands for at least one zero piece.
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':') {
            return fail();
        }
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (at(pointer) != eof) {
        if (piece_index == 8) {
            return fail();
        }
        // A piece consumes the colon that follows it, so a colon seen here is the second of a
        // "::". A second "::" would make the length of both gaps ambiguous and is refused.
        if (at(pointer) == ':') {
            if (compress) {
                return fail();
            }
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_ascii_hex_digit(at(pointer))) {
            value = value * 0x10 + static_cast<unsigned>(hex_digit_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0) {
                return fail();
            }
            // The digits just read as hexadecimal were the first decimal number of an embedded
            // IPv4 address, so they are read again. That address fills two pieces, hence the index
            // may be 6 at most.
            pointer -= length;
            if (piece_index > 6) {
                return fail();
            }
            int numbers_seen = 0;
            while (at(pointer) != eof) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return fail();
                    }
                }
                if (!is_ascii_digit(at(pointer))) {
                    return fail();
                }
                while (is_ascii_digit(at(pointer))) {
                    const unsigned number = at(pointer) - '0';
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return fail();
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) {
                        return fail();
                    }
                    ++pointer;
                }
                // Two decimal numbers share a piece: 192 and 168 give 192 * 256 + 168, which is
                // 0xC0A8. The index moves on after the second and the fourth.
                address[piece_index] =
                    static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) {
                    ++piece_index;
                }
            }
            if (numbers_seen != 4) {
                return fail();
            }
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            // A lone colon at the end, as in "1:", is an error; in "1::" another colon follows and
            // the loop handles it.
            if (at(pointer) == eof) {
                return fail();
            }
        } else if (at(pointer) != eof) {
            return fail();
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // Moves the pieces found after "::" to the end, last one first, and swaps zeros into their
        // place. For "1::2:3", compress is 2 and piece_index is 4, so pieces 3 and 2 go to 7 and
        // 6, giving 1:0:0:0:0:0:2:3.
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return fail();
    }
    return Host{HostKind::ipv6, serialize_ipv6(address)};
}

// Keeps case and does no percent-decoding. '%' is not among the forbidden characters here, unlike
// in a domain, and empty input is a valid result with its own kind.
std::expected<Host, std::string> parse_opaque_host(std::u32string_view input) {
    std::string out;
    for (const char32_t c : input) {
        if (is_forbidden_host_code_point(c)) {
            return std::unexpected("invalid host character");
        }
        append_percent_encoded(out, c, EncodeSet::c0_control);
    }
    // Braced initialisers are evaluated from left to right, so the emptiness test reads out before
    // it is moved from.
    return Host{out.empty() ? HostKind::empty : HostKind::opaque, std::move(out)};
}

} // namespace

std::expected<Host, std::string> parse_host(std::u32string_view input, bool is_opaque) {
    // This comes before the opaque test, so bracketed addresses are parsed the same way for both
    // sorts of URL.
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) {
            return std::unexpected(std::string(invalid_ipv6));
        }
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (is_opaque) {
        return parse_opaque_host(input);
    }
    if (input.empty()) {
        return std::unexpected("empty host");
    }
    std::string ascii_domain;
    if (std::all_of(input.begin(), input.end(), [](char32_t c) { return c < 0x80 && c != '%'; })) {
        // The common case: nothing to decode and no IDNA, only lower-casing.
        ascii_domain.reserve(input.size());
        for (const char32_t c : input) {
            ascii_domain.push_back(static_cast<char>(ascii_lower(c)));
        }
    } else {
        const std::string domain =
            replace_invalid_utf8(percent_decode_bytes(code_points_to_utf8(input)));
        // Decoding may leave plain ASCII, as "ex%41mple" does, and then lower-casing is enough to
        // give "example".
        const bool is_ascii = std::all_of(domain.begin(), domain.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x80;
        });
        if (is_ascii) {
            ascii_domain = domain;
            for (char& c : ascii_domain) {
                c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
            }
        } else {
            auto converted = unicode_to_ascii(domain, false);
            if (!converted) {
                return std::unexpected("invalid international domain name");
            }
            ascii_domain = std::move(*converted);
        }
    }
    // Text that was not empty can become so here: a lone soft hyphen is dropped by the IDNA
    // mapping.
    if (ascii_domain.empty()) {
        return std::unexpected("empty host");
    }
    // The check must follow decoding, since "%2F" or "%25" would otherwise bring a '/' or '%' into
    // the host unnoticed.
    for (const char c : ascii_domain) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
            return std::unexpected("invalid domain character");
        }
    }
    // There is no way back to a domain from here: "1.2.3.4.5" ends in a number, so it fails.
    if (ends_in_a_number(ascii_domain)) {
        return parse_ipv4(ascii_domain);
    }
    return Host{HostKind::domain, std::move(ascii_domain)};
}

} // namespace zorvia::web
