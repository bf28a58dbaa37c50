#include "core/utf8.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace zorvia::core {
namespace {

// What a lead byte announces: the sequence's full length (0 when the byte cannot lead one) and
// the range its second byte must fall in, narrower after E0, ED, F0 and F4, which shuts out
// overlong forms, surrogates and code points above U+10FFFF. Later bytes are all 80..BF.
struct LeadRule {
    unsigned char length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

constexpr std::array<LeadRule, 256> lead_rules = [] {
    std::array<LeadRule, 256> rules{};
    for (unsigned lead = 0; lead < 0x80; ++lead) {
        rules[lead].length = 1;
    }
    for (unsigned lead = 0xC2; lead <= 0xDF; ++lead) {
        rules[lead].length = 2;
    }
    for (unsigned lead = 0xE0; lead <= 0xEF; ++lead) {
        rules[lead].length = 3;
    }
    for (unsigned lead = 0xF0; lead <= 0xF4; ++lead) {
        rules[lead].length = 4;
    }
    rules[0xE0].low = 0xA0;
    rules[0xED].high = 0x9F;
    rules[0xF0].low = 0x90;
    rules[0xF4].high = 0x8F;
    return rules;
}();

constexpr bool is_continuation(unsigned char byte) {
    return (byte & 0xC0U) == 0x80;
}

// The same rules as a shift DFA for checking long runs fast: a state is a bit offset, and the
// row of a byte holds, at each state's offset, the state it leads to. One shift per byte and no
// branch, so text mixing scripts costs no mispredictions.
namespace state {
constexpr unsigned accept = 0;
constexpr unsigned reject = 6;
constexpr unsigned one_more = 12; // any continuation byte, then done
constexpr unsigned two_more = 18;
constexpr unsigned three_more = 24;
constexpr unsigned after_e0 = 30; // A0..BF
constexpr unsigned after_ed = 36; // 80..9F
constexpr unsigned after_f0 = 42; // 90..BF
constexpr unsigned after_f4 = 48; // 80..8F
} // namespace state

constexpr unsigned next_state(unsigned from, unsigned byte) {
    const bool continuation = byte >= 0x80 && byte <= 0xBF;
    switch (from) {
    case state::accept:
        if (byte < 0x80) {
            return state::accept;
        }
        if (byte >= 0xC2 && byte <= 0xDF) {
            return state::one_more;
        }
        if (byte == 0xE0) {
            return state::after_e0;
        }
        if (byte == 0xED) {
            return state::after_ed;
        }
        if (byte >= 0xE1 && byte <= 0xEF) {
            return state::two_more;
        }
        if (byte == 0xF0) {
            return state::after_f0;
        }
        if (byte == 0xF4) {
            return state::after_f4;
        }
        if (byte >= 0xF1 && byte <= 0xF3) {
            return state::three_more;
        }
        return state::reject;
    case state::one_more:
        return continuation ? state::accept : state::reject;
    case state::two_more:
        return continuation ? state::one_more : state::reject;
    case state::three_more:
        return continuation ? state::two_more : state::reject;
    case state::after_e0:
        return byte >= 0xA0 && byte <= 0xBF ? state::one_more : state::reject;
    case state::after_ed:
        return byte >= 0x80 && byte <= 0x9F ? state::one_more : state::reject;
    case state::after_f0:
        return byte >= 0x90 && byte <= 0xBF ? state::two_more : state::reject;
    case state::after_f4:
        return byte >= 0x80 && byte <= 0x8F ? state::two_more : state::reject;
    default:
        return state::reject;
    }
}

constexpr std::array<std::uint64_t, 256> transitions = [] {
    std::array<std::uint64_t, 256> rows{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (unsigned from = state::accept; from <= state::after_f4; from += 6) {
            rows[byte] |= std::uint64_t{next_state(from, byte)} << from;
        }
    }
    return rows;
}();

// The row's higher bits are left in place: only the low six bits name the state.
constexpr std::uint64_t step(std::uint64_t row_state, unsigned char byte) {
    return transitions[byte] >> (row_state & 63U);
}

// Sequence by sequence from a sequence boundary: exact about where the first ill-formed one is.
std::size_t well_formed_sequences(const unsigned char* begin, const unsigned char* end) {
    const auto* at = begin;
    while (at != end) {
        const LeadRule rule = lead_rules[*at];
        const auto left = end - at;
        if (rule.length == 0 || left < rule.length ||
            (rule.length > 1 && (at[1] < rule.low || at[1] > rule.high)) ||
            (rule.length > 2 && !is_continuation(at[2])) ||
            (rule.length > 3 && !is_continuation(at[3]))) {
            break;
        }
        at += rule.length;
    }
    return static_cast<std::size_t>(at - begin);
}

} // namespace

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const LeadRule rule = lead_rules[bytes[0]];
    if (rule.length == 0 || text.size() - at < rule.length) {
        return 0;
    }
    if (rule.length == 1) {
        return 1;
    }
    if (bytes[1] < rule.low || bytes[1] > rule.high) {
        return 0;
    }
    for (std::size_t i = 2; i < rule.length; ++i) {
        if (!is_continuation(bytes[i])) {
            return 0;
        }
    }
    return rule.length;
}

std::size_t utf8_well_formed_prefix(std::string_view text) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    const auto* at = begin;
    // Everything before `boundary` is well formed and a sequence starts there; a rejection is
    // then pinned down from it, so that each call stays linear in what it reads.
    const auto* boundary = begin;
    std::uint64_t row_state = state::accept;
    constexpr std::uint64_t highs = 0x8080808080808080U;
    while (end - at >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        if ((row_state & 63U) == state::accept) {
            boundary = at;
            if ((word & highs) == 0) {
                at += 8;
                continue;
            }
        }
        for (std::size_t i = 0; i < 8; ++i) {
            row_state = step(row_state, at[i]);
        }
        if ((row_state & 63U) == state::reject) {
            break;
        }
        at += 8;
    }
    if (end - at < 8) {
        if ((row_state & 63U) == state::accept) {
            boundary = at;
        }
        for (; at != end; ++at) {
            row_state = step(row_state, *at);
        }
        if ((row_state & 63U) == state::accept) {
            return text.size();
        }
    }
    return static_cast<std::size_t>(boundary - begin) + well_formed_sequences(boundary, end);
}

std::size_t utf8_maximal_subpart_length(std::string_view text, std::size_t at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const LeadRule rule = lead_rules[bytes[0]];
    if (rule.length <= 1) {
        return 1;
    }
    const std::size_t left = text.size() - at;
    std::size_t taken = 1;
    if (taken < left && bytes[1] >= rule.low && bytes[1] <= rule.high) {
        ++taken;
        while (taken < rule.length && taken < left && is_continuation(bytes[taken])) {
            ++taken;
        }
    }
    return taken;
}

} // namespace zorvia::core
