#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "support/run_program.hpp"
#include "support/test_support.hpp"

namespace zorvia::core {
namespace {

struct Decoded {
    std::string text;
    std::string bytes;
};

TEST(Base64, DecodesTheStandardVectors) {
    const Decoded cases[] = {
        // RFC 4648, section 10.
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        // The two symbols past the letters and digits, and bytes outside ASCII.
        {"+/+/", "\xFB\xFF\xBF"},
        {"AA==", std::string(1, '\0')},
        {"//79", "\xFF\xFE\xFD"},
    };
    for (const auto& [text, bytes] : cases) {
        SCOPED_TRACE(text);
        const auto decoded = decode_base64(text);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, bytes);
    }
}

struct Refused {
    std::string text;
    const char* message;
};

TEST(Base64, RefusesMalformedTextWithTheRightMessage) {
    const Refused cases[] = {
        // Bytes outside the alphabet, wherever they are, before any length rule.
        {"Zm9v!", "Invalid symbol 33, offset 4."},
        {"Zm9vY!", "Invalid symbol 33, offset 5."},
        {"!Z", "Invalid symbol 33, offset 0."},
        {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
        {"Zm9vYmFy\n", "Invalid symbol 10, offset 8."},
        {"Zm-v", "Invalid symbol 45, offset 2."},
        {"Zm_v", "Invalid symbol 95, offset 2."},
        {"Zm9\xC3\xA9", "Invalid symbol 195, offset 3."},
        {std::string("Zm\0v", 4), "Invalid symbol 0, offset 2."},
        // "=" where padding cannot be: first or second place of a group, past the last group,
        // or followed by data.
        {"RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1C=", "Invalid symbol 61, offset 40."},
        {"=", "Invalid symbol 61, offset 0."},
        {"====", "Invalid symbol 61, offset 0."},
        {"Z===", "Invalid symbol 61, offset 1."},
        {"Zm9vY===", "Invalid symbol 61, offset 5."},
        {"Zg===", "Invalid symbol 61, offset 4."},
        {"Zm8==", "Invalid symbol 61, offset 4."},
        {"Zm9v====", "Invalid symbol 61, offset 4."},
        {"Zg==Zg==", "Invalid symbol 61, offset 2."},
        {"Zm=v", "Invalid symbol 61, offset 2."},
        // One symbol left over carries no byte.
        {"Z", "Invalid input length: 1"},
        {"Zm9vY", "Invalid input length: 5"},
        // Padding missing or short.
        {"Zg", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Zm8", "Invalid padding"},
        {"Zm9vYmE", "Invalid padding"},
        // Unused bits of the last symbol set: "h" is 33, "9" is 61.
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"Zm9vZm/=", "Invalid last symbol 47, offset 6."},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        const auto decoded = decode_base64(text);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), message);
    }
}

// The symbol one step up in the alphabet.
char next_symbol(char symbol) {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    return alphabet[(alphabet.find(symbol) + 1) % alphabet.size()];
}

TEST(Base64, ReadsWhatCoreutilsWritesAndNothingElseForTheSameBytes) {
    const testing::TempFolder folder;
    std::mt19937 random(20240611);
    for (std::size_t length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        std::string bytes(length, '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random() & 0xFFU);
        }
        const auto file = folder.path() / "bytes";
        testing::write_text(file, bytes);
        const auto encoded = testing::run_program({"base64", "-w0", file.string()});
        ASSERT_EQ(encoded.exit_code, 0) << encoded.output;
        const auto decoded = decode_base64(encoded.output);
        ASSERT_TRUE(decoded) << encoded.output << ": " << decoded.error();
        EXPECT_EQ(*decoded, bytes);

        // Setting the lowest unused bit gives a text with the same bytes, which is refused.
        if (length % 3 != 0) {
            std::string altered = encoded.output;
            const std::size_t last = altered.find('=') - 1;
            altered[last] = next_symbol(altered[last]);
            const auto refused = decode_base64(altered);
            ASSERT_FALSE(refused) << altered;
            EXPECT_EQ(refused.error(),
                      "Invalid last symbol " +
                          std::to_string(static_cast<unsigned char>(altered[last])) + ", offset " +
                          std::to_string(last) + ".");
        }
    }
}

} // namespace
} // namespace zorvia::core
