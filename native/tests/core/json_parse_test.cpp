/*
 * Checks the JSON reader against nlohmann's reader and against fixed error texts. Accepted texts
 * go through one helper, which reads them with both readers into json and ordered_json and
 * compares the results. Listed faulty texts must give the same exact message, with its byte
 * offset, from parse_json and parse_ordered_json. Later tests build their input: nesting around
 * the limit of 512 levels, special bytes moved through long strings, and large strings written by
 * write_json and read back.
 */
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/json_parse.hpp"
#include "core/json_test_support.hpp"
#include "core/json_write.hpp"

namespace zorvia::core {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::identical;
using testing::visible;

// Ours against nlohmann's own reader, for both value types.
void expect_same_as_nlohmann(std::string_view text) {
    // Cut to 200 bytes because some callers pass texts of several thousand bytes.
    SCOPED_TRACE(visible(text.substr(0, 200)));
    const auto ours = parse_json(text);
    ASSERT_TRUE(ours) << ours.error();
    const auto theirs = json::parse(text.begin(), text.end());
    // nlohmann's own == treats 1, 1U and 1.0 as equal, so it could not reveal a number read into
    // the wrong type.
    EXPECT_TRUE(identical(*ours, theirs)) << ours->dump() << " vs " << theirs.dump();

    // json sorts its keys while ordered_json keeps them in order of insertion, so only this second
    // pass can show a member in the wrong place.
    const auto ours_ordered = parse_ordered_json(text);
    ASSERT_TRUE(ours_ordered) << ours_ordered.error();
    const auto theirs_ordered = ordered_json::parse(text.begin(), text.end());
    EXPECT_TRUE(identical(*ours_ordered, theirs_ordered))
        << ours_ordered->dump() << " vs " << theirs_ordered.dump();
}

// accept() reports a syntax error as false where parse() would throw, so it suits texts that are
// expected to fail.
bool nlohmann_accepts(std::string_view text) {
    return json::accept(text.begin(), text.end());
}

TEST(JsonParse, AcceptsWhatNlohmannAcceptsWithTheSameValuesAndNumberTypes) {
    // The long integers sit on the edges of the 64-bit types: 18446744073709551615 is 2^64 - 1 and
    // stays unsigned, one more becomes a double; -9223372036854775808 is -2^63 and stays signed,
    // one less becomes a double. The two texts starting with 2.47 lie on either side of half the
    // smallest double, about 4.94e-324: the one ending in 8 rounds up to that double, the one
    // ending in 7 rounds down to zero.
    const std::string_view texts[] = {
        // Literals and whitespace.
        "null", "true", "false", " \t\r\n true \t\r\n ", "\xEF\xBB\xBF[1]", "\xEF\xBB\xBF 7",
        // Integers: unsigned while they fit, integer when negative and fitting, else double.
        "0", "-0", "5", "-5", "18446744073709551615", "18446744073709551616",
        "-9223372036854775808", "-9223372036854775809", "9223372036854775808",
        "123456789012345678901234567890", "-123456789012345678901234567890",
        // Doubles, correctly rounded, underflow to a signed zero.
        "0.0", "-0.0", "1.5", "-1.5e3", "1E2", "1e+2", "1e-2", "0e999999999999999999999", "0.1",
        "3.141592653589793238462643383279502884197169399375105820974944592307816",
        "1.7976931348623157e308", "2.2250738585072014e-308", "4.9406564584124654e-324",
        "2.4703282292062328e-324", "2.4703282292062327e-324", "1e-400", "-1e-400",
        "1e-99999999999999999999", "-0.000000000000000000000000000000000000001e-300",
        // Strings: every escape, surrogate pairs, raw UTF-8 of each length, DEL and U+0000.
        R"("")", R"("\"\\\/\b\f\n\r\t")", R"("\u0000\u001f\u0041\u00e9\u20AC\uFFFF")",
        R"("\uD83D\uDE00 \ud800\udc00 \uDBFF\uDFFF")", "\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
        "\"\x7F\"", "\"\xEF\xBB\xBF\"", "\"\xF4\x8F\xBF\xBF\"",
        // Containers; a repeated key keeps the later value (and, ordered, its first place).
        "[]", "{}", "[[]]", "[{}]", R"({"a":{"b":[1,{"c":null}]}})", R"( [ 1 , "x" , [ ] , { } ] )",
        R"({"b":1,"a":2,"b":3})", R"({"a":[1],"a":{"x":1}})", R"({"\u0061":1,"a":2})",
        R"({"":0,"\u0000":1})", R"({"cmd":"plugin:store|get","args":{"rid":123456,"key":"k"}})"};
    for (const auto text : texts) {
        // Confirms the premise first, since the parse() call in the helper would throw on a text
        // that nlohmann refuses.
        ASSERT_TRUE(nlohmann_accepts(text)) << visible(text);
        expect_same_as_nlohmann(text);
    }
}

TEST(JsonParse, RefusesWithAnErrorNamingTheByte) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    const Case cases[] = {
        {"", "JSON syntax error at byte 0: the text holds no value"},
        {" \n\t", "JSON syntax error at byte 3: the text holds no value"},
        {"\xEF\xBB\xBF", "JSON syntax error at byte 3: the text holds no value"},
        {"\xEF\xBB{}", "JSON syntax error at byte 0: expected a value"},
        {" \xEF\xBB\xBF{}", "JSON syntax error at byte 1: expected a value"},
        {"\v1", "JSON syntax error at byte 0: expected a value"},
        {"\f1", "JSON syntax error at byte 0: expected a value"},
        {"[1,]", "JSON syntax error at byte 3: expected a value"},
        {"[,1]", "JSON syntax error at byte 1: expected a value"},
        {"{\"a\":}", "JSON syntax error at byte 5: expected a value"},
        {".5", "JSON syntax error at byte 0: expected a value"},
        {"+1", "JSON syntax error at byte 0: expected a value"},
        {"NaN", "JSON syntax error at byte 0: expected a value"},
        {"'a'", "JSON syntax error at byte 0: expected a value"},
        {"[1 2]", "JSON syntax error at byte 3: expected ',' or ']' after an array element"},
        {"[1}", "JSON syntax error at byte 2: expected ',' or ']' after an array element"},
        {"{\"a\" 1}", "JSON syntax error at byte 5: expected ':' after an object key"},
        {"{\"a\":1 \"b\":2}",
         "JSON syntax error at byte 7: expected ',' or '}' after an object member"},
        {"{\"a\":1]", "JSON syntax error at byte 6: expected ',' or '}' after an object member"},
        {"{1:2}", "JSON syntax error at byte 1: expected a string as an object key"},
        {"{\"a\":1,}", "JSON syntax error at byte 7: expected a string as an object key"},
        {"{'a':1}", "JSON syntax error at byte 1: expected a string as an object key"},
        {"[", "JSON syntax error at byte 1: unexpected end of the text"},
        {"[1", "JSON syntax error at byte 2: unexpected end of the text"},
        {"[1,", "JSON syntax error at byte 3: unexpected end of the text"},
        {"{", "JSON syntax error at byte 1: unexpected end of the text"},
        {"{\"a\"", "JSON syntax error at byte 4: unexpected end of the text"},
        {"{\"a\": ", "JSON syntax error at byte 6: unexpected end of the text"},
        {"1 2", "JSON syntax error at byte 2: unexpected text after the value"},
        {"[1]]", "JSON syntax error at byte 3: unexpected text after the value"},
        {"{}x", "JSON syntax error at byte 2: unexpected text after the value"},
        {"truex", "JSON syntax error at byte 4: unexpected text after the value"},
        {"tru", "JSON syntax error at byte 0: invalid literal, expected true"},
        {"[fals]", "JSON syntax error at byte 1: invalid literal, expected false"},
        {"nul", "JSON syntax error at byte 0: invalid literal, expected null"},
        {"True", "JSON syntax error at byte 0: expected a value"},
        {"-", "JSON syntax error at byte 1: expected a digit after '-'"},
        {"-a", "JSON syntax error at byte 1: expected a digit after '-'"},
        {"- 1", "JSON syntax error at byte 1: expected a digit after '-'"},
        {"01", "JSON syntax error at byte 0: leading zero in a number"},
        {"[-00]", "JSON syntax error at byte 1: leading zero in a number"},
        {"1.", "JSON syntax error at byte 2: expected a digit after '.'"},
        {"1.e5", "JSON syntax error at byte 2: expected a digit after '.'"},
        {"1e", "JSON syntax error at byte 2: expected a digit in the exponent"},
        {"1e+", "JSON syntax error at byte 3: expected a digit in the exponent"},
        {"1E-x", "JSON syntax error at byte 3: expected a digit in the exponent"},
        {"0x10", "JSON syntax error at byte 1: unexpected text after the value"},
        {"1e400", "JSON number out of range at byte 0: it is too large for a double"},
        {"[-1e400]", "JSON number out of range at byte 1: it is too large for a double"},
        {"1.7976931348623159e308",
         "JSON number out of range at byte 0: it is too large for a double"},
        {"0.00001e99999999999999999999",
         "JSON number out of range at byte 0: it is too large for a double"},
        {"\"abc", "JSON syntax error at byte 0: string not closed"},
        {"[\"a\\", "JSON syntax error at byte 1: string not closed"},
        {"\"a\nb\"", "JSON syntax error at byte 2: unescaped control character in a string"},
        {std::string_view("\"a\0\"", 4),
         "JSON syntax error at byte 2: unescaped control character in a string"},
        {"\"\x1F\"", "JSON syntax error at byte 1: unescaped control character in a string"},
        {"\"\\x\"", "JSON syntax error at byte 1: invalid escape in a string"},
        {"\"\\U0041\"", "JSON syntax error at byte 1: invalid escape in a string"},
        {"\"\\'\"", "JSON syntax error at byte 1: invalid escape in a string"},
        {"\"\\u12\"", "JSON syntax error at byte 1: expected four hex digits after \\u"},
        {"\"\\u12g4\"", "JSON syntax error at byte 1: expected four hex digits after \\u"},
        {"\"\\uD800\"", "JSON syntax error at byte 1: unpaired surrogate escape in a string"},
        {"\"\\uDC00\\uD800\"",
         "JSON syntax error at byte 1: unpaired surrogate escape in a string"},
        {"\"\\uD800\\u0041\"",
         "JSON syntax error at byte 1: unpaired surrogate escape in a string"},
        {"\"\\uD800\\uD800\"",
         "JSON syntax error at byte 1: unpaired surrogate escape in a string"},
        {"\"\\uD800\\n\"", "JSON syntax error at byte 1: unpaired surrogate escape in a string"},
        {"\"\\uD800\\uZZZZ\"", "JSON syntax error at byte 7: expected four hex digits after \\u"},
        {"\"\xC3\x28\"", "JSON syntax error at byte 1: invalid UTF-8 in a string"},
        {"\"ab\x80\"", "JSON syntax error at byte 3: invalid UTF-8 in a string"},
        {"\"\xC0\xAF\"", "JSON syntax error at byte 1: invalid UTF-8 in a string"},
        {"\"\xE0\x80\xAF\"", "JSON syntax error at byte 1: invalid UTF-8 in a string"},
        {"\"\xED\xA0\x80\"", "JSON syntax error at byte 1: invalid UTF-8 in a string"},
        {"\"\xF4\x90\x80\x80\"", "JSON syntax error at byte 1: invalid UTF-8 in a string"},
        {"\"\xF5\x80\x80\x80\"", "JSON syntax error at byte 1: invalid UTF-8 in a string"},
        {"\"\xFF\"", "JSON syntax error at byte 1: invalid UTF-8 in a string"},
        {"\"\xE2\x82\"", "JSON syntax error at byte 1: invalid UTF-8 in a string"},
        {"\"\xF0\x9F\x98", "JSON syntax error at byte 1: invalid UTF-8 in a string"},
        {"[\xC3\xA9]", "JSON syntax error at byte 1: expected a value"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(visible(text));
        // Keeps the table honest: a text that nlohmann accepts would be a difference between the
        // readers, and such differences have tests of their own.
        EXPECT_FALSE(nlohmann_accepts(text));
        const auto parsed = parse_json(text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), error);
        const auto ordered = parse_ordered_json(text);
        ASSERT_FALSE(ordered);
        EXPECT_EQ(ordered.error(), error);
    }
}

// nlohmann reads a NUL byte outside a string as the end of the text and ignores what follows;
// here anything after the value other than whitespace is refused.
TEST(JsonParse, RefusesTextAfterTheValueThatNlohmannIgnoresAfterANulByte) {
    // The lengths are given because a string_view made from a plain literal stops at the first NUL
    // and would lose the part under test.
    for (const std::string_view text :
         {std::string_view("1\0", 2), std::string_view("[1] \0junk", 9),
          std::string_view("true\0", 5)}) {
        SCOPED_TRACE(visible(text));
        EXPECT_TRUE(nlohmann_accepts(text));
        const auto parsed = parse_json(text);
        ASSERT_FALSE(parsed);
        // The NUL itself is the offending byte. In the second text the space at byte 3 is skipped
        // as whitespace, so the error names byte 4.
        EXPECT_EQ(parsed.error(), "JSON syntax error at byte " + std::to_string(text.find('\0')) +
                                      ": unexpected text after the value");
    }
}

// Puts depth copies of open before inner and as many copies of close after it: a depth of 2 with
// "[", "1" and "]" gives "[[1]]".
std::string nested(std::size_t depth, std::string_view open, std::string_view inner,
                   std::string_view close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += open;
    }
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

// Offset of the bracket that opens level `level`, found by counting.
std::size_t opening_of_level(std::string_view text, std::size_t level) {
    std::size_t depth = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // The && keeps depth from growing on other characters. Levels count from 1, so level 2 of
        // "[[1]]" is at offset 1. Closing brackets do not lower the depth, and brackets inside
        // strings would count, so this works only for texts like those from nested(), where all
        // opening brackets come first.
        if ((text[at] == '[' || text[at] == '{') && ++depth == level) {
            return at;
        }
    }
    return std::string_view::npos;
}

TEST(JsonParse, AcceptsNestingUpToTheLimitAndRefusesDeeper) {
    struct Shape {
        std::string_view open;
        std::string_view inner;
        std::string_view close;
        std::size_t opens_at_limit;
    };
    // Every row reaches exactly 512 levels. A scalar adds none, but the inner "{}" is a level
    // itself, so 511 copies are enough there; "[{" opens two levels per copy, so 256 copies make
    // 512.
    const Shape shapes[] = {{"[", "", "]", 512},
                            {"[", "1", "]", 512},
                            {"{\"k\":", "{}", "}", 511},
                            {"[{\"k\":", "1", "}]", 256},
                            {" [ ", " \"x\" ", " ] ", 512}};
    for (const auto& shape : shapes) {
        const std::string at_limit =
            nested(shape.opens_at_limit, shape.open, shape.inner, shape.close);
        SCOPED_TRACE(at_limit.substr(0, 40));
        // These two assertions test the table, not the reader: level 512 must exist and level 513
        // must not, otherwise a wrong count in a row would go unnoticed.
        ASSERT_NE(opening_of_level(at_limit, 512), std::string_view::npos);
        ASSERT_EQ(opening_of_level(at_limit, 513), std::string_view::npos);
        expect_same_as_nlohmann(at_limit);

        // One more copy can add two levels, as in the "[{" shape, which then has 514. The error
        // must still name the first bracket that is too deep: each copy there is 6 bytes long, so
        // level 513 opens at byte 256 * 6 = 1536.
        const std::string over_limit =
            nested(shape.opens_at_limit + 1, shape.open, shape.inner, shape.close);
        // The depth limit belongs to our reader alone, so nlohmann must still accept this text;
        // that shows depth is its only fault.
        ASSERT_TRUE(nlohmann_accepts(over_limit));
        const auto parsed = parse_json(over_limit);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), "JSON nested deeper than 512 levels at byte " +
                                      std::to_string(opening_of_level(over_limit, 513)));
    }
    // Far deeper than a recursive reader survives, and unclosed: refused at the limit.
    // NOLINTNEXTLINE(bugprone-string-constructor): ten million brackets on purpose
    EXPECT_EQ(parse_json(std::string(10'000'000, '[')).error(),
              "JSON nested deeper than 512 levels at byte 512");
}

// Plain runs are scanned eight bytes at a time: put each kind of special byte at every place
// around a word boundary, and at the start and end of long strings.
TEST(JsonParse, FindsEscapesAndFaultsAtEveryPlaceInALongString) {
    const std::string_view specials[] = {"\\n",
                                         "\\\"",
                                         "\\\\",
                                         "\\u00e9",
                                         "\\ud83d\\ude00",
                                         "\xC3\xA9",
                                         "\xE2\x82\xAC",
                                         "\xF0\x9F\x98\x80",
                                         "\x7F"};
    // The lengths fall just below, on and just above multiples of eight, with 0 for the empty
    // string and 4096 for a long run.
    for (const std::size_t length : {0U, 1U, 7U, 8U, 9U, 16U, 17U, 4096U}) {
        for (std::size_t place = 0; place <= length; ++place) {
            // For the 4096-byte string only places 0 to 24 and 4072 to 4096 are tried, which keeps
            // the test short. Checking the length first also matters for short strings, where
            // length - 24 would wrap around as an unsigned number.
            if (length > 32 && place > 24 && place < length - 24) {
                continue;
            }
            for (const auto special : specials) {
                std::string text = "\"" + std::string(length, 'a') + "\"";
                // The 1 skips the opening quote. When place equals length, the special lands
                // directly before the closing quote.
                text.insert(1 + place, special);
                expect_same_as_nlohmann(text);
                // Two in a row, and a run after them.
                text.insert(1 + place, special);
                // The added space means that the closing quote is no longer the last byte of the
                // text.
                expect_same_as_nlohmann(text + " ");
            }
            std::string bad = "\"" + std::string(length, 'a') + "\"";
            // Inserts the raw control byte, not an escape, so the reader must stop on it. With
            // place 3 it is byte 4 of the text, after the quote and three letters.
            bad.insert(1 + place, "\x01");
            EXPECT_EQ(parse_json(bad).error(), "JSON syntax error at byte " +
                                                   std::to_string(1 + place) +
                                                   ": unescaped control character in a string");
            // Overwrites the control byte in the same position. 0xBF is a UTF-8 continuation byte,
            // which is invalid without a lead byte before it, so the offset stays the same and
            // only the reason changes.
            bad[1 + place] = '\xBF';
            EXPECT_EQ(parse_json(bad).error(), "JSON syntax error at byte " +
                                                   std::to_string(1 + place) +
                                                   ": invalid UTF-8 in a string");
        }
    }
}

TEST(JsonParse, RoundTripsMegabyteStrings) {
    std::string ascii;
    std::string mixed;
    // Only mixed is measured, but ascii gains 56 bytes per pass against 43, so it is past a
    // million bytes as well when the loop ends.
    while (mixed.size() < 1'000'000) {
        ascii += "The quick brown fox jumps over the lazy dog 0123456789. ";
        // The literal is split before the "e" because a hex escape takes in every hex digit that
        // follows: \x9Fe would be read as one value too large for a char.
        mixed += "Gr\xC3\xBC\xC3\x9F"
                 "e \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
                 "\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80 \"q\" \\ \t\n\x01 ";
    }
    for (const auto& text : {ascii, mixed}) {
        // The 1U is needed because the reader stores non-negative integers as unsigned; a plain 1
        // would be stored as a signed number and differ in type after the round trip.
        const json value = {{"data", text}, {"n", 1U}, {"x", -1}};
        const std::string written = write_json(value);
        const auto parsed = parse_json(written);
        ASSERT_TRUE(parsed) << parsed.error();
        // The two comparisons separate the possible causes. If the writer alone damages the value,
        // this one fails and the next still holds, because both readers see the same written text;
        // a fault in our reader makes the next one fail too.
        EXPECT_TRUE(identical(*parsed, value));
        EXPECT_TRUE(identical(*parsed, json::parse(written)));
    }
}

} // namespace
} // namespace zorvia::core
