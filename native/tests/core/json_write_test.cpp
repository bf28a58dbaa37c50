/*
 * Holds write_json and append_json to two references: the text nlohmann's own dump gives for the
 * same value, and literal text where the exact form matters. The string, container and non-finite
 * cases go through expect_same_text_as_nlohmann or a cheaper loop that does the same comparison.
 * Finite doubles are judged instead by reading the text back, once with nlohmann's parser and once
 * with parse_json, and comparing bits. Both json, which sorts its members, and ordered_json, which
 * keeps them as inserted, are written.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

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

template <typename Json>
std::string nlohmann_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

template <typename Json>
void expect_same_text_as_nlohmann(const Json& value) {
    // The reference is computed first so that the trace below can show it even when write_json
    // fails.
    const std::string expected = nlohmann_text(value);
    // Cut to 200 bytes because some values are long. The cut may split a UTF-8 sequence, which
    // does no harm since visible works byte by byte.
    SCOPED_TRACE(visible(expected.substr(0, 200)));
    // Escaping both sides maps different bytes to different text, except that a literal backslash
    // is not escaped itself, and it keeps ill-formed bytes out of the test log.
    EXPECT_EQ(visible(write_json(value)), visible(expected));
}

// The 32 bytes 0x00 to 0x1F in order. The string starts with NUL, so it has to be passed on as a
// std::string: as a C string it would be empty.
std::string all_control_characters() {
    std::string text;
    for (char c = 0; c < 0x20; ++c) {
        text += c;
    }
    return text;
}

TEST(JsonWrite, WritesWhatNlohmannWritesForValuesWithoutDoubles) {
    const std::vector<std::uint8_t> bytes = {0, 1, 127, 128, 255};
    // The array element type turns each entry into a json value, so a plain literal becomes a
    // string that ends at its first NUL. That is why the entry with an inner NUL gives its length,
    // 12. A braced list whose elements are all pairs led by a string becomes an object;
    // json::array is spelled out where an array is meant.
    const json values[] = {
        nullptr, true, false, 0, -1, 1U, std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max(),
        // Strings: every control character, quote, backslash, slash, DEL, UTF-8 of each length.
        "", "plain text", all_control_characters(), "\"quoted\" back\\slash /slash \x7F",
        "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBB\xBF \xF4\x8F\xBF\xBF",
        std::string("nul \0 inside", 12),
        // Ill-formed UTF-8 of several shapes, alone and between plain bytes. Literals are split
        // where a hex escape must end.
        // NOLINTBEGIN(bugprone-suspicious-missing-comma)
        "\x80",
        "a\xBF"
        "b",
        "\xC3",
        "\xC3"
        "a",
        "\xE2\x82",
        "\xE2\x82"
        "a\xE2",
        "\xF0\x9F\x98",
        "\xF0\x9F\x98"
        "a",
        // NOLINTEND(bugprone-suspicious-missing-comma)
        "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
        "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88", "\xFE\xFF",
        "abcdefgh\xFFijklmnop\x80\x80\x80qrstuvwx",
        // Containers.
        json::array(), json::object(), json::array({json::array(), json::object()}),
        json{{"z", 1}, {"a", {1, "x", nullptr, {{"k\n", json::object()}}}}, {"\xFF", true}},
        json::array({1, -2, "three", false, json::array({json::array({json::array()})})}),
        // Binary values and the discarded marker.
        json::binary(bytes), json::binary(bytes, 42), json::binary({}),
        json(json::value_t::discarded)};
    for (const auto& value : values) {
        expect_same_text_as_nlohmann(value);
        // The ordered copy takes the members in the sorted order json already had, so this line
        // covers the other template instantiation, not another order.
        expect_same_text_as_nlohmann(ordered_json(value));
    }
}

// Every one- and two-byte string, and three- and four-byte strings built from the bytes where
// UTF-8 rules change, replaced exactly as nlohmann's replace handler does.
TEST(JsonWrite, ReplacesIllFormedUtf8ExactlyAsNlohmann) {
    // Besides the limits of lead and continuation bytes, the list has the quote 0x22 and the
    // backslash 0x5C, so that a broken sequence is also followed by a byte that needs an escape.
    const unsigned char edges[] = {0x00, 0x22, 0x41, 0x5C, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                   0xBF, 0xC0, 0xC2, 0xE0, 0xED, 0xF0, 0xF4, 0xF5, 0xFF};
    std::size_t compared = 0;
    // Compares the raw strings and formats them only on a mismatch, because it runs close to a
    // million times and a trace for each string would be costly.
    const auto compare = [&](const std::string& text) {
        const json value = text;
        const std::string ours = write_json(value);
        const std::string theirs = nlohmann_text(value);
        if (ours != theirs) {
            ADD_FAILURE() << visible(text) << ": " << visible(ours) << " vs " << visible(theirs);
        }
        ++compared;
    };
    for (unsigned first = 0; first < 256; ++first) {
        compare(std::string(1, static_cast<char>(first)));
        for (unsigned second = 0; second < 256; ++second) {
            // The braces build a string of exactly two chars, so a zero byte is kept as content.
            compare({static_cast<char>(first), static_cast<char>(second)});
        }
    }
    // Leads below 0x80 are left out: an ASCII byte stands alone, so it would only repeat shorter
    // cases.
    for (unsigned lead = 0x80; lead < 256; ++lead) {
        for (const auto second : edges) {
            for (const auto third : edges) {
                const std::string three = {static_cast<char>(lead), static_cast<char>(second),
                                           static_cast<char>(third)};
                compare(three);
                for (const auto fourth : edges) {
                    compare(three + static_cast<char>(fourth));
                }
            }
        }
    }
    // The one- and two-byte strings make 256 + 65,536 = 65,792; the longer ones add 128 * 19 * 19
    // * (1 + 19) = 924,160.
    EXPECT_GT(compared, 65'536U);
}

TEST(JsonWrite, WritesDoublesThatReadBackIdenticalAndStayFloats) {
    // Some entries sit at rounding limits: 9007199254740993.0 is 2^53 + 1, which no double holds,
    // so the literal is already 2^53, and nextafter(1.0, 2.0) needs 17 significant digits to be
    // told from 1.0.
    const double doubles[] = {0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              100.0,
                              0.1,
                              1.5e-7,
                              1e16,
                              1e21,
                              1e100,
                              123456789012345680000.0,
                              9007199254740993.0,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::lowest(),
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::denorm_min(),
                              std::nextafter(1.0, 2.0)};
    for (const double number : doubles) {
        SCOPED_TRACE(number);
        const std::string text = write_json(json(number));
        const json read_back = json::parse(text);
        // Text such as 1, without a point or an exponent, would read back as an integer and change
        // the value's type, so the writer has to keep a mark of the float.
        ASSERT_TRUE(read_back.is_number_float()) << text;
        // Compared as bits because 0.0 == -0.0 would hide a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read_back.get<double>()),
                  std::bit_cast<std::uint64_t>(number))
            << text;
        const auto ours = parse_json(text);
        ASSERT_TRUE(ours) << ours.error();
        EXPECT_TRUE(identical(*ours, json(number))) << text;
    }
    // The round trip would accept several spellings of one number; these lines pin the exact one.
    EXPECT_EQ(write_json(json(1.0)), "1.0");
    EXPECT_EQ(write_json(json(-0.0)), "-0.0");
    EXPECT_EQ(write_json(json(0.1)), "0.1");
    EXPECT_EQ(write_json(json(1e100)), "1e+100");
}

TEST(JsonWrite, WritesNonFiniteNumbersAsNullLikeNlohmann) {
    // JSON has no spelling for NaN or infinity. The array entry checks that the neighbours of a
    // replaced number stay as they are.
    const json values[] = {
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), json::array({std::nan(""), 1, -HUGE_VAL})};
    for (const auto& value : values) {
        expect_same_text_as_nlohmann(value);
    }
    EXPECT_EQ(write_json(json::array({std::nan(""), 1})), "[null,1]");
}

TEST(JsonWrite, KeepsTheMemberOrderOfOrderedValues) {
    ordered_json value;
    value["zeta"] = 1;
    value["alpha"] = ordered_json::object({{"y", 2}, {"b", 3}});
    value["mid"] = ordered_json::array({ordered_json::object({{"2", 0}, {"1", 0}})});
    EXPECT_EQ(write_json(value), R"({"zeta":1,"alpha":{"y":2,"b":3},"mid":[{"2":0,"1":0}]})");
    expect_same_text_as_nlohmann(value);
    // Converting to json sorts the members at each level, so alpha now leads and b comes before y,
    // while array elements keep their places.
    EXPECT_EQ(write_json(json(value)), R"({"alpha":{"b":3,"y":2},"mid":[{"1":0,"2":0}],"zeta":1})");
}

// append_json neither clears the buffer nor puts a separator between two values; a caller that
// needs one adds it.
TEST(JsonWrite, AppendsAfterWhatTheBufferHolds) {
    std::string out = "prefix:";
    append_json(out, json{{"a", 1}});
    append_json(out, ordered_json::array({"x"}));
    EXPECT_EQ(out, R"(prefix:{"a":1}["x"])");
}

// Escapes and replacements at every place around an eight-byte word, in short and long strings.
TEST(JsonWrite, EscapesAtEveryPlaceOfALongString) {
    const std::string_view specials[] = {
        "\n", "\"", "\\", "\x01", "\x7F", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF", "\xE2\x82"};
    // Lengths just below, at and just above 8 and 16 move the end of the string across word
    // boundaries; 1000 gives a long run of plain bytes.
    for (const std::size_t length : {0U, 1U, 7U, 8U, 9U, 15U, 16U, 17U, 1000U}) {
        for (std::size_t place = 0; place <= length; ++place) {
            // For length 1000 only places 0 to 24 and 976 to 1000 are tried. The middle would
            // repeat the same alignments at a high cost.
            if (length > 32 && place > 24 && place < length - 24) {
                continue;
            }
            for (const auto special : specials) {
                std::string text(length, 'a');
                text.insert(place, special);
                expect_same_text_as_nlohmann(json(text));
                // A second copy goes in right before the first, so two escapes or two broken
                // sequences touch, which a writer that resumes one byte off would get wrong.
                text.insert(place, special);
                expect_same_text_as_nlohmann(json(text));
            }
        }
    }
}

TEST(JsonWrite, WritesNestingFarDeeperThanARecursiveWriterSurvives) {
    constexpr std::size_t depth = 200'000;
    json root = json::array();
    // Stays valid while the tree grows, because each push_back goes into the innermost array,
    // which is still empty, and never moves an outer one.
    json* innermost = &root;
    for (std::size_t i = 1; i < depth; ++i) {
        innermost->push_back(json::object());
        // Indexing by "k" adds a null member to the object just pushed, and the next line turns it
        // into the array for the next round.
        innermost = &(*innermost)[0]["k"];
        *innermost = json::array();
    }
    const std::string text = write_json(root);
    // Built by hand because nlohmann's dump recurses and could exhaust the stack at this depth.
    // With a depth of 3 the text would be [{"k":[{"k":[]}]}].
    std::string expected;
    for (std::size_t i = 1; i < depth; ++i) {
        expected += "[{\"k\":";
    }
    expected += "[]";
    for (std::size_t i = 1; i < depth; ++i) {
        expected += "}]";
    }
    EXPECT_EQ(text, expected);
}

} // namespace
} // namespace zorvia::core
