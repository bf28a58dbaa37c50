#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_test_support.hpp"
#include "core/utf8.hpp"

namespace zorvia::core {
namespace {

using testing::visible;

// Independent oracle: the longest prefix that nlohmann's reader accepts as string content.
// Every longer prefix holds the first ill-formed sequence (whole or cut short), so scanning down
// from the full length is short when that sequence sits near the end.
std::size_t oracle_prefix(const std::string& text) {
    for (std::size_t length = text.size();; --length) {
        if (nlohmann::json::accept("\"" + text.substr(0, length) + "\"")) {
            return length;
        }
    }
}

// Byte strings of one to three bytes built from the values where UTF-8 rules change, and four
// bytes after the leads of four-byte sequences.
std::vector<std::string> edge_sequences() {
    const unsigned char edges[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2,
                                   0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xFF};
    std::vector<std::string> sequences = {""};
    for (std::size_t length = 1; length <= 4; ++length) {
        const std::size_t from = sequences.size();
        for (std::size_t i = 0; i < from; ++i) {
            const std::string shorter = sequences[i];
            if (shorter.size() + 1 != length ||
                (length == 4 && static_cast<unsigned char>(shorter[0]) < 0xF0)) {
                continue;
            }
            for (const auto byte : edges) {
                sequences.push_back(shorter + static_cast<char>(byte));
            }
        }
    }
    return sequences;
}

TEST(Utf8, WellFormedPrefixStopsAtTheFirstIllFormedSequence) {
    // Plain bytes and other sequences before it put the sequence across an eight-byte block
    // boundary; it stays at the end so that the oracle stays quick.
    for (const auto& sequence : edge_sequences()) {
        for (const std::string& text : {sequence, std::string(7, 'a') + sequence,
                                        std::string(13, 'a') + "\xC3\xA9" + sequence}) {
            const std::size_t expected = oracle_prefix(text);
            const std::size_t found = utf8_well_formed_prefix(text);
            if (found != expected) {
                ADD_FAILURE() << visible(text) << ": " << found << " instead of " << expected;
            }
        }
    }
}

TEST(Utf8, SequenceLengthIsThatOfOneWellFormedSequence) {
    for (const auto& sequence : edge_sequences()) {
        if (sequence.empty()) {
            continue;
        }
        bool only_continuations_follow = true;
        for (std::size_t i = 1; i < sequence.size(); ++i) {
            const auto byte = static_cast<unsigned char>(sequence[i]);
            only_continuations_follow = only_continuations_follow && byte >= 0x80 && byte <= 0xBF;
        }
        const bool lead_is_ascii = static_cast<unsigned char>(sequence[0]) < 0x80;
        const std::size_t expected =
            lead_is_ascii ? 1
            : oracle_prefix(sequence) == sequence.size() && only_continuations_follow
                ? sequence.size()
                : std::size_t{0};
        // A well-formed sequence that is only a prefix of `sequence` has its own length.
        const std::size_t length = utf8_sequence_length(sequence, 0);
        if (expected != 0 || length == 0) {
            EXPECT_EQ(length, expected) << visible(sequence);
        } else {
            EXPECT_LT(length, sequence.size()) << visible(sequence);
            EXPECT_GE(oracle_prefix(sequence), length) << visible(sequence);
        }
    }
}

} // namespace
} // namespace zorvia::core
