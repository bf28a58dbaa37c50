/*
 * Checks that decompression gives back exactly what was compressed and accepts nothing but one
 * complete stream. Inputs are chosen around a 4096-byte boundary, with both noise and highly
 * repetitive text, so that small and large stored forms are covered.
 */
#include <random>

#include <gtest/gtest.h>

#include "assets/brotli_decompress.hpp"
#include "hand_table.hpp"

namespace zorvia::assets {
namespace {

// The span only refers to the text, so the string must outlive it.
std::span<const unsigned char> bytes_of(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Bytes that do not compress, so that the stored form also spans several buffers.
std::string noise(std::size_t size) {
    // Seeding with the size gives the same bytes on each run.
    std::mt19937 generator(static_cast<unsigned>(size));
    std::string text(size, '\0');
    for (char& byte : text) {
        byte = static_cast<char>(generator() & 0xFFU);
    }
    return text;
}

TEST(BrotliDecompress, RoundTripsAroundTheBufferSize) {
    for (const std::size_t size : {0UL, 1UL, 4095UL, 4096UL, 4097UL, 8192UL, 100'000UL}) {
        for (const std::string& content : {noise(size), std::string(size, 'z')}) {
            SCOPED_TRACE(size);
            const std::string stored = testing::compressed(content);
            EXPECT_EQ(brotli_decompress(bytes_of(stored)), content);
        }
    }
}

TEST(BrotliDecompress, RejectsEverythingButOneCompleteStream) {
    const std::string content = noise(10'000);
    const std::string stored = testing::compressed(content);
    std::string flipped = stored;
    // XOR with a non-zero mask is certain to change the byte.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    // Covers empty input, foreign bytes, streams cut short, and a complete stream followed by a
    // stray byte or by another valid stream.
    const std::string cases[] = {
        "",
        "not brotli at all",
        stored.substr(0, stored.size() - 1),
        stored.substr(0, 4096),
        stored + "x",
        stored + testing::compressed("second stream"),
    };
    for (const std::string& bad : cases) {
        SCOPED_TRACE(bad.size());
        EXPECT_FALSE(brotli_decompress(bytes_of(bad)));
    }
    // A flipped byte inside uncompressed noise may still decode, but never to the content.
    EXPECT_NE(brotli_decompress(bytes_of(flipped)), content);
}

} // namespace
} // namespace zorvia::assets
