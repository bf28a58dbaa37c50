/*
 * Checks percent decoding in two forms: the path form, which repairs invalid UTF-8 after decoding,
 * and the bytes form, which leaves it alone. The path tests run tables of input and expected text,
 * tracing the input so that a failure names its row.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "web/percent_decode.hpp"

namespace zorvia::web {
namespace {

using namespace std::string_literals;

struct DecodeCase {
    std::string_view input;
    std::string expected;
};

constexpr std::string_view fffd = "\xEF\xBF\xBD";

TEST(PercentDecodePath, EscapesAndLiteralsFollowThePathRules) {
    // Decoding is a single pass: "%2541" gives "%41", not "A". A percent sign without two hex
    // digits stays literal, so "%%41" gives "%A". The s suffix keeps the NUL as a one-byte string.
    const DecodeCase cases[] = {
        {"", ""},
        {"/index.html", "/index.html"},
        {"/a%2Db", "/a-b"},
        {"/a%2db", "/a-b"},
        {"%41%42", "AB"},
        {"%", "%"},
        {"%4", "%4"},
        {"/x%", "/x%"},
        {"%zz", "%zz"},
        {"%4g", "%4g"},
        {"%%41", "%A"},
        {"%2541", "%41"},
        {"a+b", "a+b"},
        {"%2B", "+"},
        {"%00", "\0"s},
        {"%C3%A9", "\xC3\xA9"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(percent_decode_path(input), expected);
    }
}

TEST(PercentDecodePath, InvalidUtf8BecomesOneReplacementPerMaximalSubpart) {
    const std::string r{fffd};
    // E0 needs a second byte from A0 to BF, so in E0 80 AF the lead stands alone and each stray
    // continuation byte is replaced too: three in all.
    const DecodeCase cases[] = {
        {"%FF", r},
        {"\xFF", r},
        {"%80", r},
        {"a%C3", "a" + r},
        {"%C3a", r + "a"},
        // A truncated three-byte sequence is one subpart.
        {"%E2%82a", r + "a"},
        {"%E2%82", r},
        {"%F0%9F%98", r},
        // Overlong forms and surrogates break at the second byte.
        {"%C0%AF", r + r},
        {"%E0%80%AF", r + r + r},
        {"%ED%A0%80", r + r + r},
        {"%F0%80%80%80", r + r + r + r},
        {"%F4%90%80%80", r + r + r + r},
        {"%F5%80", r + r},
        // The byte that ends a broken sequence starts the next one.
        {"%E2%C3%A9", r + "\xC3\xA9"},
        {"%ED%9F%BF", "\xED\x9F\xBF"},
        {"%F4%8F%BF%BF", "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(percent_decode_path(input), expected);
    }
}

// FF is never valid UTF-8, so the path form would replace it.
TEST(PercentDecodeBytes, KeepsRawBytes) {
    EXPECT_EQ(percent_decode_bytes("%FF%2D"), "\xFF-");
}

} // namespace
} // namespace zorvia::web
