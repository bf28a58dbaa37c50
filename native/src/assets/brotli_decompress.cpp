/*
 * Runs the streaming Brotli decoder over a byte span and collects the output in a string. Each
 * round refills the input if the decoder has used it up and asks for more, decodes into a fixed
 * buffer and appends what was produced. The loop ends on success, on a decoder error or when the
 * input runs out early.
 */
#include "assets/brotli_decompress.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include <brotli/decode.h>

namespace zorvia::assets {

namespace {

constexpr std::size_t buffer_size = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

} // namespace

std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
    const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::nullopt;
    }
    std::array<std::uint8_t, buffer_size> output{};
    std::string content;
    std::size_t consumed = 0;
    std::size_t available_in = 0;
    const std::uint8_t* next_in = nullptr;
    // Starting in this state with no input available makes the first round load the first slice.
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
    for (;;) {
        // The stored bytes are fed in slices of at most one input buffer.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && available_in == 0) {
            if (consumed == compressed.size()) {
                return std::nullopt; // truncated stream
            }
            // For 10,000 stored bytes the slices are 4,096, 4,096 and 1,808 bytes.
            available_in = std::min(buffer_size, compressed.size() - consumed);
            next_in = compressed.data() + consumed;
            consumed += available_in;
        }
        // The output buffer is emptied into the string after each call, so every round offers it
        // whole again. When the decoder stops because the buffer is full, the next round continues
        // with the input that is left.
        std::size_t available_out = output.size();
        std::uint8_t* next_out = output.data();
        result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                               &available_out, &next_out, nullptr);
        content.append(reinterpret_cast<const char*>(output.data()), output.size() - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Leftovers can sit in the current slice or in slices not yet loaded, so both are
            // checked.
            const bool stray_bytes = available_in != 0 || consumed != compressed.size();
            if (stray_bytes) {
                return std::nullopt;
            }
            return content;
        }
        if (result == BROTLI_DECODER_RESULT_ERROR) {
            return std::nullopt;
        }
    }
}

} // namespace zorvia::assets
